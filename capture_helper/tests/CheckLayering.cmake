# The layering between the two programs: the capture helper and what it
# shares with the application (shared/, platform/xpc/) include nothing of the
# application, and the application includes nothing of the helper; both meet
# only below themselves. Test sources may use the other side's test support.
#   cmake -DROOT=<source tree> -P CheckLayering.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(_faults "")
function(_check_sources folders forbidden)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE _files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(f IN LISTS _files)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      if(rel MATCHES "/tests/")
        continue()
      endif()
      file(STRINGS "${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${forbidden}")
      foreach(line IN LISTS _lines)
        string(STRIP "${line}" line)
        list(APPEND _faults "${rel}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  set(_faults "${_faults}" PARENT_SCOPE)
endfunction()

_check_sources("capture_helper;shared;platform/xpc" "app/")
_check_sources("app;shared;platform/xpc" "capture_helper/")

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "includes across the programs' layering:\n  ${_text}")
endif()
message(STATUS "the helper and the application meet only below themselves")
