# The client with a base folder and a description file whose names leave ASCII: it
# takes the file's name as an argument, finds the description through the registry
# value, and shows both names whole, in tables and in JSON (UTF-8).
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(base "${WORK_DIR}/Prüfstand 試験")
set(file "${base}/PXIe System Modules/モジュール Ωμέγα.ini")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY "${base}/PXIe System Modules")
configure_file("${EXAMPLES}/PXIe System Modules/KVR-1200.ini" "${file}" COPYONLY)
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
if(EMULATOR)
    set(root "Z:")  # Wine's drive for the host's root folder
    string(REPLACE "/" "\\" shown_file "Z:${file}")
else()
    set(root "")
    set(shown_file "${file}")
endif()
kv_set_registry_path("${root}${base}/")

# run(expected exit, pattern the output must hold, arguments...)
function(run exit pattern)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} ${ARGN} RESULT_VARIABLE result
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result STREQUAL "${exit}" OR NOT "${out}${err}" MATCHES "${pattern}")
        message(FATAL_ERROR "kvpxi ${ARGN}: exit ${result} (expected ${exit}), output not "
            "matching ${pattern}:\n${out}\n${err}")
    endif()
endfunction()

run(0 "モジュール Ωμέγα\\.ini +cPxieRemoteControllerIni" check "${root}${file}")
run(0 "\"file\": \"[^\"]*Prüfstand 試験[^\"]*モジュール Ωμέγα\\.ini\"" --json check "${root}${file}")
run(0 "Kalvern KVR-1200 \\(SMBus 2\\) +SMBus 2 +Remote" list)
# A name that is not UTF-8 is named with its byte as \xFF (Wine shows the byte as U+FFFD,
# and the file is refused for what it holds); the listing goes on, and says so by its exit.
execute_process(COMMAND sh -c "printf x > \"$1/bad$(printf '\\377').ini\"" sh "${base}/PXIe System Modules")
if(EMULATOR)
    set(verdict "bad�\\.ini: neither description class accepts it")
else()
    set(verdict "PXIe System Modules/bad\\\\xFF\\.ini: the file name is not UTF-8")
endif()
run(1 "Kalvern KVR-1200 \\(SMBus 2\\) +SMBus 2 +Remote.*${verdict}" list)
run(1 "Prüfstand 試験[^\n]*absent ü\\.ini' cannot be opened" check "${root}${base}/absent ü.ini")
