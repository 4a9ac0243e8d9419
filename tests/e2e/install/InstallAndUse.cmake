# Installs the build into a fresh prefix, builds the client project against it and runs it.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The default components (library, client), then the simulators.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simulators)
if(EMULATOR)
    set(simulators ${prefix}/bin/kvpxi-simulators)
    set(installed include/KVPXIeSMu.h bin/KVPXIeSMu.dll lib/libKVPXIeSMu.dll.a
        bin/kvpxi-simulators/kvsmbus.dll bin/kvpxi-simulators/kvpxibaf.dll
        lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake bin/kvpxi.exe include/kvsim/kvsim_control.h)
    set(shadowing bin/kvsmbus.dll bin/kvpxibaf.dll)
else()
    set(simulators ${prefix}/lib/kvpxi-simulators)
    set(installed include/KVPXIeSMu.h lib/libKVPXIeSMu.so lib/libKVPXIeSMu.so.4
        lib/libKVPXIeSMu.so.${VERSION} lib/kvpxi-simulators/libkvsmbus.so
        lib/kvpxi-simulators/libkvpxibaf.so lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake
        lib/pkgconfig/KVPXIeSMu.pc bin/kvpxi include/kvsim/kvsim_control.h)
    set(shadowing lib/libkvsmbus.so lib/libkvpxibaf.so)
endif()
foreach(file IN LISTS installed)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# Beside the library the simulators would shadow the real closed libraries.
foreach(file IN LISTS shadowing)
    if(EXISTS ${prefix}/${file})
        message(FATAL_ERROR "a simulator beside the library: ${file}")
    endif()
endforeach()

# The simulators are found only where the test names their folder; on Linux the linker
# of the client project also looks there for the library's closed libraries.
if(EMULATOR)
    set(ENV{WINEPATH} ${simulators})
else()
    set(ENV{LD_LIBRARY_PATH} ${simulators})
endif()

set(toolchain "")
if(TOOLCHAIN)
    # A cross build searches packages only under its own root: name the package's folder.
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
        -DKVPXIeSMu_DIR=${prefix}/lib/cmake/KVPXIeSMu)
endif()
run(${CMAKE_COMMAND} -S ${CLIENT_SOURCE} -B ${WORK_DIR}/client -G ${GENERATOR} ${toolchain}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)

set(ENV{KVSIM_CHASSIS} ${CHASSIS})
if(EMULATOR)
    # Beside the DLLs, where Windows looks for them first.
    file(COPY ${WORK_DIR}/client/tester.exe DESTINATION ${prefix}/bin)
    run(${EMULATOR} ${prefix}/bin/tester.exe)
else()
    run(${WORK_DIR}/client/tester)
endif()
if(NOT run_output MATCHES "read byte 0x12")
    message(FATAL_ERROR "unexpected client output: ${run_output}")
endif()

# The installed client runs from the prefix and finds the installed library.
include(${CMAKE_CURRENT_LIST_DIR}/../RegistryPath.cmake)
kv_set_registry_path("${EXAMPLES}/")
if(EMULATOR)
    run(${EMULATOR} ${prefix}/bin/kvpxi.exe info "Kalvern KVR-1200 (SMBus 2)" "SMBus 2")
else()
    run(${prefix}/bin/kvpxi info "Kalvern KVR-1200 (SMBus 2)" "SMBus 2")
endif()
if(NOT run_output MATCHES "link count +2")
    message(FATAL_ERROR "unexpected output of the installed client: ${run_output}")
endif()

if(NOT EMULATOR)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
    run(pkg-config --cflags --libs KVPXIeSMu)
    if(NOT run_output MATCHES "-I${prefix}/lib/pkgconfig/../../include" OR
       NOT run_output MATCHES "-L${prefix}/lib/pkgconfig/.. -lKVPXIeSMu")
        message(FATAL_ERROR "unexpected pkg-config answer: ${run_output}")
    endif()
endif()
