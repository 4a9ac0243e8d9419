# smbus scan probes each address as i2cdetect does, read from the simulator's trace:
# a receive byte (504, read bit set) at 0x30-0x37 and 0x50-0x5F, a quick write (501,
# write bit) elsewhere, nothing outside the range; -q and -r force one probe, -a widens
# the range to 0x00-0x7F, FIRST LAST narrows it.
cmake_minimum_required(VERSION 3.20)  # empty list elements (no forced probe) count
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
foreach(case "default|08|77|"
             "quick|08|77|quick|-q"
             "receive|08|77|receive|-r"
             "all|00|7f||-a"
             "narrow|4e|52||0x4e|0x52")
    string(REPLACE "|" ";" parts "${case}")
    list(POP_FRONT parts name first last forced)
    math(EXPR first "0x${first}")
    math(EXPR last "0x${last}")
    set(trace ${WORK_DIR}/scan-${name}.log)
    file(REMOVE ${trace})
    set(ENV{KVSIM_TRACE} ${HOST_ROOT}${trace})
    execute_process(COMMAND ${EMULATOR} ${CLIENT} smbus scan -y "SMBus 0" ${parts}
        RESULT_VARIABLE exit OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT exit EQUAL 0)
        message(FATAL_ERROR "${name}: exit ${exit}\n${out}\n${err}")
    endif()
    file(STRINGS ${trace} lines REGEX "^kvsmbus (501|502|504) ")
    set(probed "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^kvsmbus ([0-9]+) [0-9]+ ([0-9]+) .*" "\\1;\\2" call "${line}")
        list(GET call 0 ordinal)
        list(GET call 1 byte)
        math(EXPR address "${byte} >> 1")
        math(EXPR read "${byte} & 1")
        if((address GREATER_EQUAL 0x30 AND address LESS_EQUAL 0x37) OR
           (address GREATER_EQUAL 0x50 AND address LESS_EQUAL 0x5F))
            set(expected receive)
        else()
            set(expected quick)
        endif()
        if(forced)
            set(expected ${forced})
        endif()
        if(expected STREQUAL receive AND NOT (ordinal EQUAL 504 AND read EQUAL 1))
            message(FATAL_ERROR "${name}: address ${address} not probed with a receive byte: ${line}")
        elseif(expected STREQUAL quick AND NOT (ordinal EQUAL 501 AND read EQUAL 0))
            message(FATAL_ERROR "${name}: address ${address} not probed with a quick write: ${line}")
        endif()
        list(APPEND probed ${address})
    endforeach()
    set(wanted "")
    foreach(address RANGE ${first} ${last})
        list(APPEND wanted ${address})
    endforeach()
    if(NOT probed STREQUAL wanted)
        message(FATAL_ERROR "${name}: probed ${probed}, expected ${wanted}")
    endif()
endforeach()
