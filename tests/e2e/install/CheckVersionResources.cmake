# Every shipped Windows binary carries a version resource that names it: llvm-readobj
# finds the resource, and its UTF-16 strings give the version and the binary's own file
# name as OriginalFilename.
# Arguments: -DREADOBJ=<llvm-readobj> -DSTRINGS=<strings> -DVERSION= -DBINARIES=<file>|<file>...
string(REPLACE "|" ";" binaries "${BINARIES}")
foreach(binary IN LISTS binaries)
    execute_process(COMMAND ${READOBJ} --coff-resources ${binary} OUTPUT_VARIABLE resources
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT resources MATCHES "Type: VERSIONINFO \\(ID 16\\)")
        message(FATAL_ERROR "${binary} has no version resource:\n${resources}")
    endif()
    execute_process(COMMAND ${STRINGS} -el ${binary} OUTPUT_VARIABLE texts)
    get_filename_component(name ${binary} NAME)
    string(REPLACE "." "\\." name_pattern "${name}")
    string(REPLACE "." "\\." version_pattern "${VERSION}")
    if(NOT texts MATCHES "FileVersion\n${version_pattern}\n"
       OR NOT texts MATCHES "OriginalFilename\n${name_pattern}\n")
        message(FATAL_ERROR "the version resource of ${binary} does not give ${VERSION} and ${name}")
    endif()
endforeach()
