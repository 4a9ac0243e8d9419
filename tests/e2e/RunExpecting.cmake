# run(EXPECTED COMMAND...) for test scripts: runs the command, fails the script (with its
# output) unless it exits with EXPECTED, and leaves stdout and stderr in `run_output`.
function(run expected)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL expected)
        message(FATAL_ERROR "exit ${result}, expected ${expected}: ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()
