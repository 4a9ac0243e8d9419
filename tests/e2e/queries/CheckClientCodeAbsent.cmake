# Reads the library's symbols with nm and fails unless it carries none of the code only
# the client links: no function of the client's namespace that the client-only static
# libraries define, nor the client's prediction and file listing by name. On Linux it also finds exactly the nine exports
# among its dynamic symbols.
# Arguments: -DNM=<nm> -DLIBRARY=<library> -DCLIENT_LIBS=<a.a|b.a> [-DDEF=<KVPXIeSMu.def>]
string(REPLACE "|" ";" client_libs "${CLIENT_LIBS}")
execute_process(COMMAND ${NM} -C --defined-only ${client_libs} OUTPUT_VARIABLE client
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm ${client_libs} failed: ${result}")
endif()
# The client's own functions (its namespace): inline code of the core and of the standard
# library, which some object formats show as defined there too, is shared by nature.
string(REGEX MATCHALL "[0-9a-f]+ T kvclient::[^\n]+" defined "${client}")
list(TRANSFORM defined REPLACE "^[0-9a-f]+ T " "")
list(LENGTH defined count)
if(count EQUAL 0)
    message(FATAL_ERROR "the client-only libraries define no function: ${client_libs}")
endif()
list(APPEND defined "PredictedModules" "ListDescriptionFiles")

execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm ${LIBRARY} failed: ${result}")
endif()
string(LENGTH "${symbols}" size)
if(size EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} has no symbol table to look at")
endif()
foreach(name IN LISTS defined)
    string(FIND "${symbols}" "${name}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the library carries client-only code: ${name}")
    endif()
endforeach()

if(DEF)
    file(STRINGS ${DEF} entries REGEX "^ +[A-Za-z0-9_]+ @[0-9]+")
    list(TRANSFORM entries REPLACE "^ +([A-Za-z0-9_]+) @.*$" "\\1" OUTPUT_VARIABLE expected)
    list(SORT expected)
    execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dynamic)
    string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" exported "${dynamic}")
    list(TRANSFORM exported REPLACE "^[0-9a-f]+ [A-Za-z] " "")
    list(SORT exported)
    if(NOT exported STREQUAL expected)
        message(FATAL_ERROR "dynamic symbols:\n  ${exported}\nexpected:\n  ${expected}")
    endif()
endif()
message(STATUS "none of ${count} client-only functions in ${LIBRARY}")
