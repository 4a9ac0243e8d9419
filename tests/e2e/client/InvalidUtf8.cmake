# Bytes that are not UTF-8, in a description (Latin-1, as many editors save it) and in
# arguments: every command still ends with its exit status and, under --json, one JSON
# object; the bytes are shown as \xNN.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(base "${WORK_DIR}/base")
set(folder "${base}/PXIe System Modules")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY "${folder}")
file(READ "${EXAMPLES}/PXIe System Modules/KVR-1200.ini" text)
string(REPLACE "Model = KVR-1200" "Model = KVR-1200 Gr@LATIN1@e" text "${text}")
file(WRITE "${WORK_DIR}/template.ini" "${text}")
# "Größe" in Latin-1: F6 DF.
execute_process(COMMAND sh -c "sed 's/@LATIN1@/\\o366\\o337/' \"$1\" > \"$2\""
    sh "${WORK_DIR}/template.ini" "${folder}/Latin1.ini" RESULT_VARIABLE written)
if(NOT written EQUAL 0)
    message(FATAL_ERROR "cannot write the Latin-1 description")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
if(EMULATOR)
    set(root "Z:")
else()
    set(root "")
endif()
kv_set_registry_path("${root}${base}/")

set(shown "Kalvern KVR-1200 Gr\\\\\\\\xF6\\\\\\\\xDFe \\(SMBus 2\\)")
# run(exit, pattern of standard output, arguments...): --json output must be one object.
function(run exit pattern)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} --json ${ARGN} RESULT_VARIABLE result
        OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(JSON shown_exit ERROR_VARIABLE invalid GET "${out}" exit)
    if(NOT result STREQUAL "${exit}" OR invalid OR NOT shown_exit STREQUAL "${exit}"
       OR NOT "${out}" MATCHES "${pattern}")
        message(FATAL_ERROR "kvpxi --json ${ARGN}: exit ${result} (expected ${exit}), output "
            "not one JSON object matching ${pattern}:\n${out}\n${err}")
    endif()
endfunction()

run(0 "\"name\": \"${shown}\"" list)
run(0 "\"model\": \"KVR-1200 Gr\\\\\\\\xF6\\\\\\\\xDFe\"" check "${root}${folder}/Latin1.ini")
run(0 "\"module\": \"${shown}\"" diagnose)
if(NOT EMULATOR)
    # Arguments carry bytes only on Linux: Windows passes the command line as UTF-16.
    foreach(arguments "info|Kalvern KVR-1200 Gr\\366\\337e (SMBus 2)" "ls\\377"
                      "check|${folder}/absent\\377.ini")
        execute_process(COMMAND sh -c "IFS='|'; set -- $(printf '${arguments}'); \"$0\" --json \"$@\""
            ${CLIENT} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        string(JSON shown_exit ERROR_VARIABLE invalid GET "${out}" exit)
        if(invalid OR NOT result MATCHES "^[012]$" OR NOT "${out}${err}" MATCHES "\\\\x(F6|FF)")
            message(FATAL_ERROR "kvpxi --json ${arguments}: exit ${result}:\n${out}\n${err}")
        endif()
    endforeach()
endif()
