# Reads the Linux library's dynamic section and symbols with readelf and fails unless it
# defines exactly the nine exports of the DLL's module-definition file and nothing else,
# carries no unique symbol (which would pin it in memory past dlclose), needs no shared
# C++ runtime, and is named by the versioned SONAME.
# Arguments: -DREADELF=<readelf> -DLIBRARY=<libKVPXIeSMu.so> -DDEF=<KVPXIeSMu.def> -DSONAME=<name>
file(STRINGS ${DEF} entries REGEX "^ +[A-Za-z0-9_]+ @[0-9]+")
set(expected "")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "[A-Za-z0-9_]+" name "${entry}")
    list(APPEND expected ${name})
endforeach()
list(SORT expected)

execute_process(COMMAND ${READELF} --wide --dyn-syms ${LIBRARY} OUTPUT_VARIABLE symbols
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf --dyn-syms ${LIBRARY} failed: ${result}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(defined "")
foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +([A-Z_]+) +[A-Z_]+ +([A-Z0-9]+) +([^ @]+)")
        if(CMAKE_MATCH_1 STREQUAL "UNIQUE")
            message(FATAL_ERROR "unique symbol ${CMAKE_MATCH_3}: dlclose could not unload the library")
        endif()
        if(NOT CMAKE_MATCH_2 STREQUAL "UND")
            list(APPEND defined ${CMAKE_MATCH_3})
        endif()
    endif()
endforeach()
list(SORT defined)
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "exported symbols:\n  ${defined}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND ${READELF} --dynamic ${LIBRARY} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
if(needed MATCHES "libstdc\\+\\+|libgcc_s")
    message(FATAL_ERROR "needs a shared C++ runtime: ${needed}")
endif()
if(dynamic MATCHES "NODELETE")
    message(FATAL_ERROR "marked NODELETE: dlclose could not unload the library")
endif()
if(NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
    message(FATAL_ERROR "SONAME is not ${SONAME}:\n${dynamic}")
endif()
message(STATUS "exports: ${defined}; ${needed}")
