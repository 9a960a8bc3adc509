# Configures the small tree of this folder into BINARY and runs the
# link-graph check on it.
#   cmake -DBINARY=<dir> -DGENERATOR=<generator> -P Run.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BINARY} -G ${GENERATOR}
  RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the small tree did not configure")
endif()
# The knot it lets stand is not the tree's knot (mid only reaches it), so
# it excuses nothing and is itself a fault.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR} -DLINK_GRAPH=${BINARY}/LinkGraph.cmake
  "-DCYCLES=left|right|mid" -P ${CMAKE_CURRENT_LIST_DIR}/../../CheckFolderGraph.cmake)
