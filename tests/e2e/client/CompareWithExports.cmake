# The modules list and diagnose show are the ones the exports hold, asked apart by a
# program of its own (GetCount and GetName for every described pair), and the verdicts'
# prediction agrees with them: one line "vendor|model|module" each, compared. With
# LIBRARY (another build of the library) the prediction must differ instead.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(EMULATOR AND BASE)
    # Windows: the base folder of the descriptions in the registry.
    include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
    kv_set_registry_path("${BASE}")
endif()

set(library "")
if(LIBRARY)
    set(library --library ${LIBRARY})
endif()

function(client_json subcommand variable)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} --json ${library} ${subcommand} OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    string(JSON result ERROR_VARIABLE unreadable GET "${out}" result)
    if(unreadable)
        message(FATAL_ERROR "kvpxi --json ${subcommand}: ${unreadable}\n${out}\n${err}")
    endif()
    set(${variable} "${result}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ModuleLines.cmake)

client_json(list listed)
client_json(diagnose diagnosed)
collect_modules("${listed}" modules "" name from_list)
collect_modules("${diagnosed}" held "" name from_diagnose)
collect_modules("${diagnosed}" controllers taken module predicted)
execute_process(COMMAND ${EMULATOR} ${EXPORTED_MODULES} ${LIBRARY} RESULT_VARIABLE exit
    OUTPUT_VARIABLE exported ERROR_VARIABLE err)
if(NOT exit EQUAL 0)
    message(FATAL_ERROR "exported_modules exits ${exit}: ${err}")
endif()
string(REPLACE "\r" "" exported "${exported}")
# "vendor|model|module|controller" lines: the controller goes, the lines become a list.
string(REGEX REPLACE "\\|[^|\n]*\n" ";" from_exports "${exported}")
string(REGEX REPLACE ";$" "" from_exports "${from_exports}")
set(compared from_list from_diagnose)
if(LIBRARY)
    if("${predicted}" STREQUAL "${from_exports}")
        message(FATAL_ERROR "the prediction equals what ${LIBRARY} gives: ${predicted}")
    endif()
else()
    list(APPEND compared predicted)
endif()
foreach(shown IN LISTS compared)
    if(NOT "${${shown}}" STREQUAL "${from_exports}")
        message(FATAL_ERROR "${shown}:\n  ${${shown}}\nthe exports give\n  ${from_exports}")
    endif()
endforeach()
if(MINIMUM_MODULES)
    list(LENGTH from_exports count)
    if(count LESS MINIMUM_MODULES)
        message(FATAL_ERROR "only ${count} modules: ${from_exports}")
    endif()
endif()
