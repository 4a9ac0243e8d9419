# KVPXIeSMu.lib as an MSVC-style toolchain uses it: a C program compiled for the
# windows-msvc target and linked by lld-link against the import library alone (and a
# kernel32 import library made here), then run under Wine on the built DLL and the
# simulated chassis: its exit status is the byte the SMBus read gave.
# Arguments: -DCLANG= -DLLD_LINK= -DDLLTOOL= -DIMPORT_LIBRARY= -DINCLUDE_DIR= -DSOURCE=
#            -DBIN_DIR=<Windows path of the DLL's folder> -DCHASSIS= -DWORK_DIR=
#            -DEMULATOR=<wine-run.sh>|<prefix>
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(0 ${CLANG} --target=x86_64-pc-windows-msvc -ffreestanding -O2 -c ${SOURCE}
    -I${INCLUDE_DIR} -o ${WORK_DIR}/client.obj)
file(WRITE ${WORK_DIR}/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess\n")
run(0 ${DLLTOOL} -m i386:x86-64 -d ${WORK_DIR}/kernel32.def -l ${WORK_DIR}/kernel32.lib)
run(0 ${LLD_LINK} /nologo /entry:Start /subsystem:console /nodefaultlib
    ${WORK_DIR}/client.obj ${IMPORT_LIBRARY} ${WORK_DIR}/kernel32.lib /out:${WORK_DIR}/client.exe)

set(ENV{KVSIM_CHASSIS} ${CHASSIS})
set(ENV{WINEPATH} ${BIN_DIR})
run(18 ${EMULATOR} ${WORK_DIR}/client.exe)  # 0x12, the byte at 0x50:0x10 of the chassis
