# Reads the import tables of the shipped Windows binaries with objdump -p and fails on
# any ANSI function (a name ending in "A" after a lower-case letter or digit) other than
# the few the C and C++ runtimes import where no path or text of ours passes: unnamed
# events and semaphores of the threads runtime, the start-up flags, the runtime's own
# debugger trace and its error-category texts, which no message of the client shows.
# Arguments: -DOBJDUMP=<objdump> -DBINARIES=<file>|<file>...
cmake_minimum_required(VERSION 3.25)
set(allowed
    CreateEventA         # threads runtime, never named
    CreateSemaphoreA     # threads runtime, never named
    GetStartupInfoA      # C runtime start-up: the window flags only
    OutputDebugStringA   # the runtime's own ASCII trace to a debugger
    FormatMessageA)      # std::system_category texts, never shown

string(REPLACE "|" ";" binaries "${BINARIES}")
set(failures "")
foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objdump -p ${binary} failed: ${result}")
    endif()
    string(REPLACE "\n" ";" lines "${dump}")
    set(dll "")
    set(count 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "DLL Name: (.+)$")
            set(dll ${CMAKE_MATCH_1})
        elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_0-9]+)$")
            set(function ${CMAKE_MATCH_1})
            math(EXPR count "${count} + 1")
            if(function MATCHES "[a-z0-9]A$" AND NOT function IN_LIST allowed)
                list(APPEND failures "${binary}: ${dll} ${function}")
            endif()
        endif()
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "no imports read from ${binary}: objdump's format changed?")
    endif()
endforeach()
if(failures)
    string(REPLACE ";" "\n  " shown "${failures}")
    message(FATAL_ERROR "ANSI functions imported:\n  ${shown}")
endif()
