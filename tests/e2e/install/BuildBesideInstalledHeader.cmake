# Installs the simulators (and with them include/kvsim/kvsim_control.h) into a fresh
# prefix, then builds a C program from the source tree's headers with that prefix as a
# system include folder, as where the simulators' package is installed, and runs it.
# Arguments: -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DC_COMPILER [-DEMULATOR a|b]
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)

run(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simulators)
if(NOT EXISTS ${prefix}/include/kvsim/kvsim_control.h)
    message(FATAL_ERROR "the simulators installed no include/kvsim/kvsim_control.h")
endif()
set(program ${WORK_DIR}/source-tree-headers.exe)
run(0 ${C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror -isystem ${prefix}/include
    -I${SOURCE_DIR}/include -I${SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/SourceTreeHeaders.c
    -o ${program})
run(0 ${EMULATOR} ${program})
message(STATUS "${run_output}")
