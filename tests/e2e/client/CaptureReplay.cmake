# kvpxi capture, then the replay with --from: info, eeprom and p2p-matrix of a module give
# the same JSON result, natively and as a Windows program under Wine (where the replay
# takes the chassis only, the registry being the prefix's own).
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(EMULATOR AND BASE)
    include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
    kv_set_registry_path("${BASE}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(captured "${HOST_ROOT}${WORK_DIR}/captured")
execute_process(COMMAND ${EMULATOR} ${CLIENT} capture ${captured}
    RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT exit EQUAL 0 OR NOT EXISTS ${WORK_DIR}/captured/chassis.json)
    message(FATAL_ERROR "capture exited ${exit}:\n${out}\n${err}")
endif()
set(module "Kalvern KVE-4410 (SMBus 0)")
foreach(command info eeprom p2p-matrix)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} --json ${command} ${module}
        OUTPUT_VARIABLE original ERROR_VARIABLE err)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} --json --simulate --from ${captured} ${command} ${module}
        OUTPUT_VARIABLE replay ERROR_VARIABLE err)
    string(JSON original_exit GET "${original}" exit)
    if(NOT original_exit EQUAL 0)
        message(FATAL_ERROR "${command} on the set-up itself failed:\n${original}")
    endif()
    string(JSON original_result GET "${original}" result)
    string(JSON replay_result ERROR_VARIABLE replay_error GET "${replay}" result)
    string(JSON same EQUAL "${original_result}" "${replay_result}")
    if(NOT same)
        message(FATAL_ERROR "${command}: the replay differs:\n${original}\n---\n${replay}\n${err}")
    endif()
endforeach()
