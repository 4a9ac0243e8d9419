# Reads the DLL's tables with objdump -p and fails unless its export table holds exactly
# the nine exports at their ordinals, by name, and nothing else; the two closed libraries
# are imported by ordinal only; no MinGW runtime DLL is needed; and the DLL carries its
# version resource.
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
# Imports: every entry under a closed library's "DLL Name" is an ordinal (no member name).
set(library "")
set(importedDlls "")
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
        set(library "${CMAKE_MATCH_1}")
        list(APPEND importedDlls "${library}")
    elseif(line STREQUAL "")
        set(library "")
    elseif(library MATCHES "^(kvsmbus|kvpxibaf)\\.dll$" AND line MATCHES "^\t[0-9a-f]+\t +[0-9a-f]+ +(.*)$")
        if(NOT CMAKE_MATCH_1 STREQUAL "<none>")
            message(FATAL_ERROR "${library} imported by name: ${line}")
        endif()
    endif()
endforeach()
foreach(needed kvsmbus.dll kvpxibaf.dll)
    list(FIND importedDlls ${needed} found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${needed} is not imported: ${importedDlls}")
    endif()
endforeach()
foreach(dll IN LISTS importedDlls)
    if(dll MATCHES "libgcc|libstdc|libwinpthread")
        message(FATAL_ERROR "needs the MinGW runtime DLL ${dll}")
    endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -h ${DLL} OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.rsrc")
    message(FATAL_ERROR "the DLL has no resource section (version resource)")
endif()
message(STATUS "exports: ${named}; imports: ${importedDlls}")
