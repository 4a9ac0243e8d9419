# Fails unless the table header binds exactly the functions of the .def, each to the
# ordinal the .def gives it: "name @ordinal NONAME" lines against bind(..., "name", ordinal).
# Arguments: -DDEF=<library.def> -DHEADER=<table header>
file(STRINGS ${DEF} entries REGEX "^ +[A-Za-z0-9_]+ @[0-9]+ NONAME")
list(TRANSFORM entries REPLACE "^ +([A-Za-z0-9_]+) @([0-9]+) NONAME.*$" "\\1 \\2")
file(STRINGS ${HEADER} binds REGEX "bind\\([^,]+, \"[A-Za-z0-9_]+\", [0-9]+\\);")
list(TRANSFORM binds REPLACE "^.*bind\\([^,]+, \"([A-Za-z0-9_]+)\", ([0-9]+)\\);.*$" "\\1 \\2")
list(SORT entries)
list(SORT binds)
list(LENGTH entries count)
if(count EQUAL 0 OR NOT entries STREQUAL binds)
    message(FATAL_ERROR "${DEF}:\n  ${entries}\n${HEADER}:\n  ${binds}")
endif()
message(STATUS "${count} functions at the same ordinals")
