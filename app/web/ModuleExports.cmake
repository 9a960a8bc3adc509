# Writes the linker's dynamic list for a program that opens MODULE: the
# symbols the module leaves undefined, and the weak ones it defines (an
# inline function's statics, a template's instance), so that both bind to
# the program's own where it has them. Symbols with a version (the system's
# and Qt's libraries) are left out: they are not the program's.
#   cmake -DNM=nm -DMODULE=lib.so -DOUT=list -P ModuleExports.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" _lines "${_symbols}")
set(_list "{\n")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ @]+) ([UwWVvu]) ")
    string(APPEND _list "  ${CMAKE_MATCH_1};\n")
  endif()
endforeach()
string(APPEND _list "};\n")
file(WRITE ${OUT}.new "${_list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
