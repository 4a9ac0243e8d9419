# Runs the client once with the simulator's call trace on and checks that it exited with
# EXIT, that its standard output matches OUT, and that it enumerated the SMBus controllers
# (kvsmbus 481) at most MAXIMUM times: each command discovers each described pair at most
# once. A run that stops early enumerates little, so the exit and the answer are asked too.
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(EMULATOR AND BASE)
    include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
    kv_set_registry_path("${BASE}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
set(trace ${WORK_DIR}/trace.txt)
file(REMOVE ${trace})
set(ENV{KVSIM_TRACE} "${TRACE_PREFIX}${trace}")
execute_process(COMMAND ${EMULATOR} ${CLIENT} ${args}
    RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT exit STREQUAL "${EXIT}")
    message(FATAL_ERROR "exit ${exit}, expected ${EXIT}:\n${out}\n${err}")
endif()
if(NOT "${out}" MATCHES "${OUT}")
    message(FATAL_ERROR "standard output does not match ${OUT}:\n${out}\n${err}")
endif()
file(STRINGS ${trace} enumerations REGEX "^kvsmbus 481 ")
list(LENGTH enumerations count)
if(count EQUAL 0 OR count GREATER MAXIMUM)
    message(FATAL_ERROR "${count} controller enumerations, expected 1 to ${MAXIMUM}:\n${out}\n${err}")
endif()
