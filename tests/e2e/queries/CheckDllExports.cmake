# Reads the DLL's export table with objdump -p and fails unless it holds exactly the nine
# exports at their ordinals, by name, and nothing else.
# Arguments: -DOBJDUMP=<objdump> -DDLL=<KVPXIeSMu.dll>
set(expected
    "101 PXISA_SystemModule_GetCount"
    "102 PXISA_SystemModule_GetName"
    "103 PXISA_SystemModule_GetInformation"
    "104 PXISA_SystemModule_GetChassisEEPROM"
    "105 PXISA_SystemModule_SMBusOperation"
    "501 KVPXI_SystemModule_GetInformation"
    "502 KVPXI_SystemModule_GetEmbeddedP2PSupport"
    "503 KVPXI_SystemModule_UpdateCache"
    "504 KVPXI_SystemModule_GetCount_NoCache")

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${DLL} failed: ${result}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(section "")
set(base "")
set(ordinals "")
set(named "")
foreach(line IN LISTS lines)
    if(line MATCHES "Export Address Table -- Ordinal Base ([0-9]+)")
        set(base ${CMAKE_MATCH_1})
        set(section addresses)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(section names)
    elseif(line STREQUAL "")
        set(section "")
    elseif(section STREQUAL "addresses" AND line MATCHES "\\+base\\[ *([0-9]+)\\]")
        list(APPEND ordinals ${CMAKE_MATCH_1})
    elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *([0-9]+)\\] ([A-Za-z0-9_]+)")
        math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
        list(APPEND named "${ordinal} ${CMAKE_MATCH_2}")
    endif()
endforeach()

set(expectedOrdinals "")
foreach(entry IN LISTS expected)
    string(REGEX MATCH "^[0-9]+" ordinal "${entry}")
    list(APPEND expectedOrdinals ${ordinal})
endforeach()
list(SORT named)
list(SORT ordinals COMPARE NATURAL)

if(NOT base STREQUAL "101")
    message(FATAL_ERROR "ordinal base is '${base}', not 101")
endif()
if(NOT named STREQUAL expected)
    message(FATAL_ERROR "named exports:\n  ${named}\nexpected:\n  ${expected}")
endif()
if(NOT ordinals STREQUAL expectedOrdinals)
    message(FATAL_ERROR "export ordinals: ${ordinals}\nexpected: ${expectedOrdinals}")
endif()
message(STATUS "exports: ${named}")
