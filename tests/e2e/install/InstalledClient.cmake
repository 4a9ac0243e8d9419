# The installed client from a fresh prefix: it finds the installed library, loads the
# simulators from their own folder only when asked (--simulate or KVPXI_SIMULATE=1), and
# its manual page is installed with it.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run expected)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL expected)
        message(FATAL_ERROR "exit ${result}, expected ${expected}: ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

run(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(0 ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simulators)
if(NOT EXISTS ${prefix}/share/man/man1/kvpxi.1)
    message(FATAL_ERROR "the manual page is not installed")
endif()

# Nothing but the client's own way of finding the simulators.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{WINEPATH})
set(ENV{KVSIM_CHASSIS} ${CHASSIS})
unset(ENV{KVPXI_SIMULATE})
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
kv_set_registry_path("${EXAMPLES}/")
if(EMULATOR)
    set(client ${EMULATOR} ${prefix}/bin/kvpxi.exe)
else()
    set(client ${prefix}/bin/kvpxi)
endif()

# Without being asked the client leaves the simulators alone, so the library lacks its
# closed libraries here.
run(1 ${client} --json info "Kalvern KVR-1200 (SMBus 2)" "SMBus 2")
if(NOT run_output MATCHES "cannot load the library")
    message(FATAL_ERROR "the client found a closed library unasked: ${run_output}")
endif()
# The loader names the missing closed library on Linux, and the client says what to do.
if(NOT EMULATOR AND NOT run_output MATCHES "libkvsmbus.so.*--simulate")
    message(FATAL_ERROR "the client does not say how to get the closed libraries: ${run_output}")
endif()
run(0 ${client} --simulate info "Kalvern KVR-1200 (SMBus 2)" "SMBus 2")
if(NOT run_output MATCHES "link count +2")
    message(FATAL_ERROR "unexpected output of the installed client: ${run_output}")
endif()
set(ENV{KVPXI_SIMULATE} 1)
run(0 ${client} smbus get "SMBus 0" 0x50 0x10)
if(NOT run_output MATCHES "^0x12")
    message(FATAL_ERROR "unexpected output of the installed client: ${run_output}")
endif()
run(0 ${client} --version)
