# A write asks for confirmation at a terminal, as i2cset does: the client runs in a
# pseudo-terminal (script), answered with "n" (nothing written, exit 1) and with "y".
function(answer reply expected)
    file(WRITE ${WORK_DIR}/answer "${reply}\n")
    execute_process(COMMAND script -qec "'${CLIENT}' smbus set 'SMBus 0' 0x50 0x10 0x2C" /dev/null
        INPUT_FILE ${WORK_DIR}/answer RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT exit EQUAL expected OR NOT "${out}${err}" MATCHES "writes to address 0x50 of 'SMBus 0'\\. Continue\\? \\[y/N\\]")
        message(FATAL_ERROR "answer ${reply}: exit ${exit}, expected ${expected}\n${out}\n${err}")
    endif()
endfunction()
file(MAKE_DIRECTORY ${WORK_DIR})
answer(n 1)
answer(y 0)
