# The installed client from a fresh prefix: it finds the installed library, loads the
# simulators from their own folder only when asked (--simulate or KVPXI_SIMULATE=1), and
# its manual page is installed with it.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)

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
# The loader names the missing closed library (on Windows with the folders searched,
# the library's own first), and the client says what to do.
if(EMULATOR)
    set(named "126: it needs kvpxibaf.dll and kvsmbus.dll, which are in none of the folders searched: [^;]*prefix.bin;.*--simulate")
else()
    set(named "libkvsmbus.so.*--simulate")
endif()
if(NOT run_output MATCHES "${named}")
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
# diagnose fails as list does: under Wine the embedded example that names a computer
# cannot be discovered (Wine's WMI has no SMBIOS tables).
if(EMULATOR)
    run(1 ${client} --json diagnose)
else()
    run(0 ${client} --json diagnose)
endif()
if(NOT run_output MATCHES "\"libraries\"")
    message(FATAL_ERROR "unexpected output of the installed client: ${run_output}")
endif()

# The README's installed example, line for line, with no variable set and from another
# folder: only its build folder and $HOME are the test's own.
if(NOT EMULATOR)
    file(STRINGS ${README} readme)
    set(script "")
    set(taking FALSE)
    foreach(line IN LISTS readme)
        if(line MATCHES "^<!-- installed-example")
            set(taking TRUE)
        elseif(taking AND line MATCHES "^    (.*)$")
            string(APPEND script "${CMAKE_MATCH_1}\n")
        elseif(taking)
            break()
        endif()
    endforeach()
    string(REPLACE "build/native" "${BUILD_DIR}" script "${script}")
    file(MAKE_DIRECTORY ${WORK_DIR}/home)
    foreach(variable KVSIM_CHASSIS KVPXI_REGISTRY KVPXI_SMBIOS_DIR KVPXI_SIMULATE KVSIM_TRACE)
        unset(ENV{${variable}})
    endforeach()
    set(ENV{HOME} ${WORK_DIR}/home)
    run(0 sh -e -c "${script}")
    foreach(module "KVE-4410 +Kalvern KVE-4410 \\(SMBus 0\\)" "KVE-2210 +Kalvern KVE-2210 \\(SMBus 1\\)"
                   "KVR-1200 +Kalvern KVR-1200 \\(SMBus 2\\)" "KVR-1400 +Kalvern KVR-1400 \\(SMBus 3\\)")
        if(NOT run_output MATCHES "${module}")
            message(FATAL_ERROR "the README's installed example lists no ${module}:\n${run_output}")
        endif()
    endforeach()
endif()
