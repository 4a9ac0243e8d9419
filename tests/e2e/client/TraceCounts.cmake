# Runs the client once with the simulator's call trace on and checks that it enumerated
# the SMBus controllers (kvsmbus 481) at most MAXIMUM times: each command discovers each
# described pair at most once.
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
# The exit status is not asked: under Wine list fails the description that names a computer.
execute_process(COMMAND ${EMULATOR} ${CLIENT} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(STRINGS ${trace} enumerations REGEX "^kvsmbus 481 ")
list(LENGTH enumerations count)
if(count EQUAL 0 OR count GREATER MAXIMUM)
    message(FATAL_ERROR "${count} controller enumerations, expected 1 to ${MAXIMUM}:\n${out}\n${err}")
endif()
