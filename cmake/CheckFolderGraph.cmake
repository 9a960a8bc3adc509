# The folder graph of the tree: the product's sources in a module folder
# include only their own folder and the folders listed before it in
# ORVANE_MODULES (the order the top CMakeLists.txt adds them in, lowest
# first), and never the test support under testing/. Test code (tests/,
# testsupport/ and testing/ folders, the test peers) may include any folder.
# An upward include or a new cycle between module folders fails this check.
# Inside a module folder, APART lists pairs "lower|upper" of sub-folders whose
# order is kept too: the product's sources under the lower one include
# nothing of the upper one (where a cycle between them was cut).
#   cmake -DROOT=<source tree> "-DMODULES=a;b;..." ["-DAPART=x|y;..."] -P CheckFolderGraph.cmake
if(NOT ROOT OR NOT MODULES)
  message(FATAL_ERROR "ROOT and MODULES must be set")
endif()

# The module folder a path from the top of the tree lies in: the longest
# listed prefix (media/transport before media).
function(_module_of path out)
  set(_best "")
  foreach(m IN LISTS MODULES)
    string(LENGTH "${m}" _len)
    string(LENGTH "${_best}" _blen)
    if((path STREQUAL m OR path MATCHES "^${m}/") AND _len GREATER _blen)
      set(_best "${m}")
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

set(_faults "")
set(_rank 0)
foreach(m IN LISTS MODULES)
  set(_rank_of_${m} ${_rank})
  math(EXPR _rank "${_rank} + 1")
endforeach()

foreach(m IN LISTS MODULES)
  file(GLOB_RECURSE _files "${ROOT}/${m}/*.h" "${ROOT}/${m}/*.hpp" "${ROOT}/${m}/*.cpp" "${ROOT}/${m}/*.cc")
  foreach(f IN LISTS _files)
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    _module_of("${rel}" _own)
    if(NOT _own STREQUAL m OR _own STREQUAL "testing" OR rel MATCHES "/(tests|testsupport|testing)/")
      continue()
    endif()
    file(STRINGS "${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
      _module_of("${inc}" _to)
      foreach(pair IN LISTS APART)
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 _lower)
        list(GET pair 1 _upper)
        if(rel MATCHES "^${_lower}/" AND inc MATCHES "^${_upper}/")
          list(APPEND _faults "${rel}: ${inc} (${_upper} lies above ${_lower})")
        endif()
      endforeach()
      if(_to STREQUAL "" OR _to STREQUAL m)
        continue()
      endif()
      if(_to STREQUAL "testing")
        list(APPEND _faults "${rel}: ${inc} (test support in the product)")
      elseif(_rank_of_${_to} GREATER _rank_of_${m})
        list(APPEND _faults "${rel}: ${inc} (${_to} lies above ${m})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "includes against the folder graph:\n  ${_text}")
endif()
message(STATUS "every module folder includes only the folders below it")
