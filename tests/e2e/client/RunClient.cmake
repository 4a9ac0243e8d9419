# Runs the client once and checks its exit status and output (see CMakeLists.txt).
string(REPLACE "|" ";" args "${ARGS}")
set(command ${CLIENT} ${args})
if(EMULATOR)
    set(command ${EMULATOR} ${CLIENT} ${args})
endif()
if(EMULATOR AND BASE)
    # Windows: the base folder of the descriptions in the 32-bit view of the registry.
    string(REPLACE "/" "\\" base "${BASE}")
    execute_process(COMMAND ${EMULATOR} reg add "HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion"
        /v Path /t REG_SZ /d "${base}" /reg:32 /f OUTPUT_QUIET ERROR_QUIET)
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT exit STREQUAL "${EXIT}")
    message(FATAL_ERROR "exit ${exit}, expected ${EXIT}\n${out}\n${err}")
endif()
if(PATTERN AND NOT "${out}${err}" MATCHES "${PATTERN}")
    message(FATAL_ERROR "output does not match ${PATTERN}:\n${out}\n${err}")
endif()
