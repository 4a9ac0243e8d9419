# Windows: the registry value Path as a user may have written it, and what the client
# says of each: a REG_EXPAND_SZ or a number is named with the reg add line that writes a
# REG_SZ, and that line, run by cmd as it stands, makes the descriptions readable; a Path
# too long for the library is named with its length and the limit.
# Arguments: -DCLIENT= -DEMULATOR=<wine-run.sh>|<prefix> -DEXAMPLES=<Windows path> -DWORK_DIR=
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(key "HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion")

# Writes Path as TYPE with DATA (no backslash at its end, which reg would take as an
# escape) and runs `kvpxi list`; its output is left in `output`.
function(list_with type data)
    execute_process(COMMAND ${EMULATOR} reg add ${key} /v Path /t ${type} /d "${data}" /reg:32 /f
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE written)
    if(NOT written EQUAL 0)
        message(FATAL_ERROR "cannot write Path as ${type}")
    endif()
    execute_process(COMMAND ${EMULATOR} ${CLIENT} list OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(output "${out}${err}" PARENT_SCOPE)
endfunction()

string(REPEAT "a" 256 long)
set(cases
    "REG_EXPAND_SZ|%SystemDrive%\\kv-examples|as REG_EXPAND_SZ, which the library does not read.*reg add"
    "REG_DWORD|7|as REG_DWORD, not as a string.*reg add"
    "REG_SZ|C:\\${long}|a value Path of 259 characters"
    "REG_SZ|C:\\${long}a|a value Path of 260 characters.*reads at most 259"
    "REG_SZ|C:\\${long}aa|a value Path of 261 characters.*reads at most 259")
foreach(row IN LISTS cases)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 type)
    list(GET row 1 data)
    list(GET row 2 expected)
    list_with(${type} "${data}")
    if(expected MATCHES "259 characters")
        # 259 characters are read whole: the message is the folder's, never the length's.
        if(output MATCHES "characters.*reads at most")
            message(FATAL_ERROR "a Path of 259 characters is called too long:\n${output}")
        endif()
    elseif(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "${type} ${data}: no match for ${expected}:\n${output}")
    endif()
endforeach()

# The line the client gives, run as a user pastes it into cmd, writes a Path that works.
list_with(REG_EXPAND_SZ "${EXAMPLES}")
if(NOT output MATCHES "(reg add [^\n]*/reg:32)")
    message(FATAL_ERROR "no reg add line:\n${output}")
endif()
file(WRITE ${WORK_DIR}/fix.bat "@${CMAKE_MATCH_1}\r\n")
execute_process(COMMAND ${EMULATOR} cmd /c ${WORK_DIR}/fix.bat RESULT_VARIABLE fixed
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT fixed EQUAL 0)
    message(FATAL_ERROR "the reg add line fails: ${fixed}\n${out}\n${err}")
endif()
execute_process(COMMAND ${EMULATOR} ${CLIENT} list OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "Kalvern KVE-4410 \\(SMBus 0\\)")
    message(FATAL_ERROR "after the reg add line:\n${out}\n${err}")
endif()
