# Installs the build into a fresh prefix, builds the client project against it and runs
# its programs and the installed client.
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

# The library, its development files and the simulators alone: the client project links
# against that prefix; the client follows later.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component library)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component development)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simulators)
if(EMULATOR)
    set(simulators ${prefix}/bin/kvpxi-simulators)
    set(installed include/KVPXIeSMu.h bin/KVPXIeSMu.dll lib/libKVPXIeSMu.dll.a
        bin/kvpxi-simulators/kvsmbus.dll bin/kvpxi-simulators/kvpxibaf.dll
        lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake include/kvsim/kvsim_control.h)
    set(shadowing bin/kvsmbus.dll bin/kvpxibaf.dll)
else()
    set(simulators ${prefix}/lib/kvpxi-simulators)
    set(installed include/KVPXIeSMu.h lib/libKVPXIeSMu.so lib/libKVPXIeSMu.so.4
        lib/libKVPXIeSMu.so.${VERSION} lib/kvpxi-simulators/libkvsmbus.so
        lib/kvpxi-simulators/libkvpxibaf.so lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake
        ${PKGCONFIG_DIR}/KVPXIeSMu.pc include/kvsim/kvsim_control.h)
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

# The client project links with nothing but what the package and the .pc file say: the
# linker finds the library's closed libraries in the simulators' folder by itself.
unset(ENV{LD_LIBRARY_PATH})

set(toolchain "")
if(TOOLCHAIN)
    # A cross build searches packages only under its own root: name the package's folder.
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
        -DKVPXIeSMu_DIR=${prefix}/lib/cmake/KVPXIeSMu)
endif()
run(${CMAKE_COMMAND} -S ${CLIENT_SOURCE} -B ${WORK_DIR}/client -G ${GENERATOR} ${toolchain}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)

# The simulators are found at run time only where the test names their folder.
if(EMULATOR)
    set(ENV{WINEPATH} ${simulators})
else()
    set(ENV{LD_LIBRARY_PATH} ${simulators})
endif()

set(ENV{KVSIM_CHASSIS} ${CHASSIS})
if(EMULATOR)
    # Beside the DLLs, where Windows looks for them first.
    file(COPY ${WORK_DIR}/client/tester.exe DESTINATION ${prefix}/bin)
    # One entry per program: "|" separates the words of a command.
    string(REPLACE ";" "|" testers "${EMULATOR};${prefix}/bin/tester.exe")
else()
    set(testers ${WORK_DIR}/client/tester ${WORK_DIR}/client/tester_pkgconfig)
endif()
foreach(tester IN LISTS testers)
    string(REPLACE "|" ";" tester "${tester}")
    run(${tester})
    if(NOT run_output MATCHES "KVPXIeSMu ${VERSION}[\r\n]" OR NOT run_output MATCHES "read byte 0x12" OR
       NOT run_output MATCHES "missing vendor: -52005 KVPXI_ERROR_INVALID_ARGUMENT: [a-z]" OR
       NOT run_output MATCHES "no device: -71010 KVSIM_ERROR_NO_DEVICE: simulator: [a-z]")
        message(FATAL_ERROR "unexpected output of ${tester}: ${run_output}")
    endif()
endforeach()

# The installed client runs from the prefix and finds the installed library.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component client)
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
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${PKGCONFIG_DIR})
    run(pkg-config --cflags --libs KVPXIeSMu)
    # The paths are relative to the file: they must reach the prefix's lib and include.
    if(NOT run_output MATCHES "^-I([^ ]+) -L([^ ]+) -lKVPXIeSMu -Wl,-rpath-link,([^ \n]+)/kvpxi-simulators")
        message(FATAL_ERROR "unexpected pkg-config answer: ${run_output}")
    endif()
    set(named ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    set(expected ${prefix}/include ${prefix}/lib ${prefix}/lib)
    foreach(path wanted IN ZIP_LISTS named expected)
        get_filename_component(path ${path} REALPATH)
        get_filename_component(wanted ${wanted} REALPATH)
        if(NOT path STREQUAL wanted)
            message(FATAL_ERROR "pkg-config names ${path}, not ${wanted}: ${run_output}")
        endif()
    endforeach()
endif()
