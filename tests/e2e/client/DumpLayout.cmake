# smbus dump prints i2cdump's grid: compared with grids written out from i2cdump's layout.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
foreach(case "expected-b.txt" "expected-w-01-0c.txt|w|-r|0x01-0x0c")
    string(REPLACE "|" ";" parts "${case}")
    list(POP_FRONT parts expected)
    execute_process(COMMAND ${EMULATOR} ${CLIENT} smbus dump -y "SMBus 0" 0x2a ${parts}
        RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    file(READ ${FIXTURE}/${expected} wanted)
    if(NOT exit EQUAL 0 OR NOT out STREQUAL wanted)
        message(FATAL_ERROR "smbus dump ${parts}: exit ${exit}\n${out}\nexpected\n${wanted}\n${err}")
    endif()
endforeach()
