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

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component library)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component simulators)
if(EMULATOR)
    set(installed include/KVPXIeSMu.h bin/KVPXIeSMu.dll lib/libKVPXIeSMu.dll.a bin/kvsmbus.dll
        bin/kvpxibaf.dll lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake bin/kvpxi.exe)
else()
    set(installed include/KVPXIeSMu.h lib/libKVPXIeSMu.so lib/libkvsmbus.so lib/libkvpxibaf.so
        lib/cmake/KVPXIeSMu/KVPXIeSMuConfig.cmake lib/pkgconfig/KVPXIeSMu.pc bin/kvpxi)
endif()
foreach(file IN LISTS installed)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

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

if(NOT EMULATOR)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
    run(pkg-config --cflags --libs KVPXIeSMu)
    if(NOT run_output MATCHES "-I${prefix}/lib/pkgconfig/../../include" OR
       NOT run_output MATCHES "-L${prefix}/lib/pkgconfig/.. -lKVPXIeSMu")
        message(FATAL_ERROR "unexpected pkg-config answer: ${run_output}")
    endif()
endif()
