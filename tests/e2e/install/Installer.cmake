# The Windows installer's round trip under Wine, as a user runs it silently: build it with
# cpack, install into a folder outside ASCII with the client added to PATH, run the
# installed client on the simulators and a C program built against the installed header
# and import library, uninstall, and find the files and the registry as they were.
# Arguments: -DBUILD_DIR= -DWORK_DIR= -DEMULATOR=<wine-run.sh>|<prefix> -DC_COMPILER=
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
list(GET EMULATOR 1 wine_prefix)
include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(0 cpack -G NSIS -B ${WORK_DIR}/package --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB installer ${WORK_DIR}/package/kvpxi-*-win64.exe)
if(NOT installer)
    message(FATAL_ERROR "cpack made no kvpxi-<version>-win64.exe:\n${run_output}")
endif()

# No blank in the folder: /D= takes the rest of the command line, which Wine would quote.
set(drive ${wine_prefix}/drive_c)
set(parent_name "kvpxi-installer-test")
set(install_windows "C:\\${parent_name}\\Prüf-試験\\KVPXIeSMu")
set(install_unix "${drive}/${parent_name}/Prüf-試験/KVPXIeSMu")
# A run that failed half-way left its installation: its uninstaller takes it back first.
if(EXISTS "${install_unix}/Uninstall.exe")
    execute_process(COMMAND ${EMULATOR} "${install_windows}\\Uninstall.exe" /S "_?=${install_windows}")
endif()
file(REMOVE_RECURSE ${drive}/${parent_name})
file(MAKE_DIRECTORY ${drive}/${parent_name})

set(environment_key "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment")
set(uninstall_key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVPXIeSMu")
# reg query's answer to ARGUMENTS..., or its refusal, appended to `text`.
function(append_query)
    execute_process(COMMAND ${EMULATOR} reg query ${ARGN}
        OUTPUT_VARIABLE answer ERROR_VARIABLE answer RESULT_VARIABLE ignored)
    set(text "${text}== ${ARGN}\n${answer}" PARENT_SCOPE)
endfunction()
# What the installer may touch, as text: the files of the folders it writes into and the
# registry keys and values it writes.
function(snapshot out)
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${drive}
        ${drive}/${parent_name}/* ${drive}/ProgramData/*)
    list(SORT files)
    set(text "${files}\n")
    append_query("HKLM\\SOFTWARE\\Kalvern" /s /reg:32)
    append_query("HKLM\\SOFTWARE\\Kalvern" /s /reg:64)
    append_query("${uninstall_key}" /s)
    append_query("${environment_key}" /v Path)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
snapshot(before)

run(0 ${EMULATOR} ${installer} /S /ADDTOPATH "/D=${install_windows}")
if(NOT EXISTS "${install_unix}/bin/kvpxi.exe" OR NOT EXISTS "${install_unix}/bin/KVPXIeSMu.dll"
   OR NOT EXISTS "${install_unix}/bin/kvpxi-simulators/kvsmbus.dll"
   OR NOT EXISTS "${install_unix}/include/KVPXIeSMu.h" OR NOT EXISTS "${install_unix}/lib/KVPXIeSMu.lib"
   OR NOT EXISTS "${install_unix}/lib/KVPXIeSMu.def"
   OR NOT EXISTS "${install_unix}/share/kvpxi/examples/chassis.json")
    message(FATAL_ERROR "the installer left out files:\n${run_output}")
endif()
set(descriptions "${drive}/ProgramData/KVPXIeSMu/PXIe System Modules")
if(NOT EXISTS "${descriptions}/KVE-4410.ini")
    message(FATAL_ERROR "the installer did not fill the descriptions folder")
endif()
run(0 ${EMULATOR} reg query "HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion" /v Path /reg:32)
if(NOT run_output MATCHES "REG_SZ +C:\\\\ProgramData\\\\KVPXIeSMu\\\\")
    message(FATAL_ERROR "the registry value Path is not the descriptions folder:\n${run_output}")
endif()
run(0 ${EMULATOR} reg query "${environment_key}" /v Path)
# reg shows the value in the ANSI code page: only the ASCII parts of the folder compare.
if(NOT run_output MATCHES ";C:.${parent_name}.[^;]*.KVPXIeSMu.bin\r?\n")
    message(FATAL_ERROR "/ADDTOPATH did not add the client's folder to PATH:\n${run_output}")
endif()

# The installed client, by its installed name, on the installed examples and the
# descriptions the installer wrote. Under Wine the SMBIOS tables are unreadable, so the
# embedded KVE-2210, which names an SMBIOS product, fails and the exit status is 1.
unset(ENV{KVSIM_CHASSIS})
unset(ENV{KVPXI_SIMULATE})
unset(ENV{WINEPATH})
run(1 ${EMULATOR} "${install_windows}\\bin\\kvpxi.exe" --simulate list)
foreach(module "KVE-4410 +Kalvern KVE-4410 \\(SMBus 0\\)" "KVE-2210 .*-240060"
               "KVR-1200 +Kalvern KVR-1200 \\(SMBus 2\\)" "KVR-1400 +Kalvern KVR-1400 \\(SMBus 3\\)")
    if(NOT run_output MATCHES "${module}")
        message(FATAL_ERROR "the installed client lists no ${module}:\n${run_output}")
    endif()
endforeach()

# A C program built against the installed header and MinGW import library, run on the
# installed DLL with the simulators' folder on its PATH.
run(0 ${C_COMPILER} ${CMAKE_CURRENT_LIST_DIR}/client/tester.c -I${install_unix}/include
    -L${install_unix}/lib -lKVPXIeSMu -o ${WORK_DIR}/tester.exe)
set(ENV{KVSIM_CHASSIS} "${install_windows}\\share\\kvpxi\\examples\\chassis.json")
set(ENV{WINEPATH} "${install_windows}\\bin\;${install_windows}\\bin\\kvpxi-simulators")
run(0 ${EMULATOR} ${WORK_DIR}/tester.exe)
if(NOT run_output MATCHES "read byte 0x12")
    message(FATAL_ERROR "the C program on the installed DLL:\n${run_output}")
endif()
unset(ENV{WINEPATH})
unset(ENV{KVSIM_CHASSIS})

# The uninstaller runs from a copy of itself and returns at once: its last step removes
# its own registry key.
run(0 ${EMULATOR} "${install_windows}\\Uninstall.exe" /S)
foreach(attempt RANGE 300)
    execute_process(COMMAND ${EMULATOR} reg query "${uninstall_key}"
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE installed)
    if(NOT installed EQUAL 0)
        break()
    endif()
    execute_process(COMMAND sleep 0.2)
endforeach()
snapshot(after)
if(NOT after STREQUAL before)
    file(WRITE ${WORK_DIR}/before.txt "${before}")
    file(WRITE ${WORK_DIR}/after.txt "${after}")
    execute_process(COMMAND diff -u ${WORK_DIR}/before.txt ${WORK_DIR}/after.txt OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "the uninstaller left a change behind:\n${diff}")
endif()
file(REMOVE_RECURSE ${drive}/${parent_name})
