# The modules diagnose predicts for every described pair equal the modules the exports
# give (list asks GetCount and GetName): one line "vendor|model|module" each, compared.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(EMULATOR AND BASE)
    # Windows: the base folder of the descriptions in the registry.
    include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
    kv_set_registry_path("${BASE}")
endif()

function(client_json subcommand variable)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} --json ${subcommand} OUTPUT_VARIABLE out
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
collect_modules("${listed}" modules "" name from_exports)
collect_modules("${diagnosed}" controllers taken module predicted)
if(NOT from_exports STREQUAL predicted)
    message(FATAL_ERROR "diagnose predicts\n  ${predicted}\nthe exports give\n  ${from_exports}")
endif()
if(MINIMUM_MODULES)
    list(LENGTH predicted count)
    if(count LESS MINIMUM_MODULES)
        message(FATAL_ERROR "only ${count} modules: ${predicted}")
    endif()
endif()
