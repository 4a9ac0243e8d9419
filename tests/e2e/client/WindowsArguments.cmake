# Windows: what cmd leaves to the program. `check` expands its wildcards itself, by the
# long names (so an editor's backup "x.ini~" is no "*.ini"), and /? asks for the help.
# Arguments: -DCLIENT= -DEMULATOR=<wine-run.sh>|<prefix> -DDESCRIPTION= -DWORK_DIR=
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/../RunExpecting.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY "${WORK_DIR}/Prüf")
file(COPY_FILE ${DESCRIPTION} "${WORK_DIR}/Prüf/remote.ini")
file(COPY_FILE ${DESCRIPTION} "${WORK_DIR}/Prüf/remote.ini~")
file(COPY_FILE ${DESCRIPTION} "${WORK_DIR}/Prüf/b.inibak")
# Another pair: two files of one pair would be a problem of their own.
file(READ ${DESCRIPTION} text)
string(REGEX REPLACE "Model = [^\n]*" "Model = Another" text "${text}")
file(WRITE "${WORK_DIR}/Prüf/another.ini" "${text}")

run(0 ${EMULATOR} ${CLIENT} --json check "Z:${WORK_DIR}/Prüf/*.ini")
string(JSON count LENGTH "${run_output}" result)
string(JSON first GET "${run_output}" result 0 file)
string(JSON second GET "${run_output}" result 1 file)
if(NOT count EQUAL 2 OR NOT first MATCHES "another\\.ini$" OR NOT second MATCHES "remote\\.ini$")
    message(FATAL_ERROR "check *.ini did not take exactly the two descriptions:\n${run_output}")
endif()
run(0 ${EMULATOR} ${CLIENT} /?)
if(NOT run_output MATCHES "Usage:")
    message(FATAL_ERROR "/? shows no help:\n${run_output}")
endif()
