# Points the library's registry value Path at FOLDER (ending in a separator), for a test
# script: under Wine (EMULATOR set) in the 32-bit view of the prefix's registry,
# natively in a registry file in WORK_DIR that KVPXI_REGISTRY then names.
function(kv_set_registry_path folder)
    if(EMULATOR)
        string(REPLACE "/" "\\" base "${folder}")
        # Not through a list of arguments: it would read the trailing backslash as an escape.
        execute_process(COMMAND ${EMULATOR} reg add "HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion"
            /v Path /t REG_SZ /d "${base}" /reg:32 /f RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "cannot write the registry value: ${result}\n${out}\n${err}")
        endif()
    else()
        file(WRITE ${WORK_DIR}/registry.ini
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\nPath = ${folder}\n")
        set(ENV{KVPXI_REGISTRY} ${WORK_DIR}/registry.ini)
    endif()
endfunction()
