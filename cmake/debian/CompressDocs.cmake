# Run by cpack after staging each package's files: manual pages and changelogs go into
# the packages compressed (gzip -9n: no name or time stamp, so builds are reproducible).
file(GLOB_RECURSE staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
list(FILTER staged INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$|/share/doc/[^/]+/changelog$")
foreach(doc IN LISTS staged)
    execute_process(COMMAND gzip -9nf ${doc} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip ${doc} failed")
    endif()
endforeach()
