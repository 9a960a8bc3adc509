# The layering of the tree, held by tests in ctest's plain phase
# (layering:FolderGraph.*, cmake/CheckFolderGraph.cmake):
#   - the folder graph: a module folder's sources include only the module
#     folders listed before it in ORVANE_MODULES; testing/ is listed above
#     the product's folders and below the programs that run its peers
#     (tools/), so the product never includes it; pairs of sub-folders where
#     a cycle was cut stay apart the same way;
#   - the link graph: each library's (and product program's) sources include
#     only its own files, those of the libraries it links, directly or
#     through them (CMake's target graph as configured), and headers from
#     outside the tree; and no library reaches itself through its links.
# Every library has the whole tree on its include path (headers are named by
# their path from the top), so the compiler alone would let a library include
# a library it does not link or another's files; the link-graph check is what
# stops it.
#
#   orvane_write_link_graph(<file>)   the tree's targets, their files and the
#                                     libraries each links, as a script the
#                                     check includes
#   orvane_layering_tests()           the tests

# The tree's own targets among a list of link items: generator expressions
# that only wrap a target ($<LINK_ONLY:t>, $<LINK_LIBRARY:feature,t>) are
# opened, the directory marks CMake adds to links made from another folder
# (::@(...)) and everything not a target of this tree are dropped.
function(_orvane_own_targets out)
  set(_own)
  foreach(item IN LISTS ARGN)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[^,>]*,(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^::@" OR item MATCHES "[$<>]" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(_imported "${item}" IMPORTED)
    get_target_property(_aliased "${item}" ALIASED_TARGET)
    if(_aliased)
      set(item "${_aliased}")
    elseif(_imported)
      continue()
    endif()
    list(APPEND _own "${item}")
  endforeach()
  list(REMOVE_DUPLICATES _own)
  set(${out} ${_own} PARENT_SCOPE)
endfunction()

function(orvane_write_link_graph file)
  _orvane_targets_in("${PROJECT_SOURCE_DIR}" _all)
  set(_kinds STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY INTERFACE_LIBRARY EXECUTABLE)
  set(_targets)
  foreach(t IN LISTS _all)
    get_target_property(_type ${t} TYPE)
    if(NOT _type IN_LIST _kinds)
      continue()
    endif()
    list(APPEND _targets ${t})
    # What it links itself, and what those pass on to whatever links them
    # (a static library's private links among them, as $<LINK_ONLY:...>).
    set(_direct)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_v ${t} LINK_LIBRARIES)
      if(_v)
        list(APPEND _direct ${_v})
      endif()
    endif()
    get_target_property(_v ${t} INTERFACE_LINK_LIBRARIES)
    if(_v)
      list(APPEND _direct ${_v})
    endif()
    _orvane_own_targets(_direct_${t} ${_direct})
  endforeach()

  set(_text "# Written by orvane_write_link_graph() at configure time.\n")
  string(APPEND _text "set(LINK_GRAPH_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  string(APPEND _text "set(LINK_GRAPH_BINARY_DIR \"${PROJECT_BINARY_DIR}\")\n")
  string(APPEND _text "set(LINK_GRAPH_TARGETS \"${_targets}\")\n")
  foreach(t IN LISTS _targets)
    # Everything it reaches through its links.
    set(_reach ${_direct_${t}})
    set(_todo ${_direct_${t}})
    while(_todo)
      list(POP_FRONT _todo _n)
      foreach(_m IN LISTS _direct_${_n})
        if(NOT _m IN_LIST _reach)
          list(APPEND _reach ${_m})
          list(APPEND _todo ${_m})
        endif()
      endforeach()
    endwhile()
    # A target that reaches itself is a cycle, which the check refuses; its
    # own files are its own either way.
    list(REMOVE_ITEM _reach ${t})
    get_target_property(_type ${t} TYPE)
    get_target_property(_dir ${t} SOURCE_DIR)
    get_target_property(_srcs ${t} SOURCES)
    set(_files)
    if(_srcs)
      foreach(s IN LISTS _srcs)
        if(s MATCHES "[$<>]")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${_dir}" NORMALIZE OUTPUT_VARIABLE _abs)
        list(APPEND _files "${_abs}")
      endforeach()
    endif()
    string(APPEND _text "set(LINK_GRAPH_${t}_TYPE ${_type})\n")
    string(APPEND _text "set(LINK_GRAPH_${t}_DIR \"${_dir}\")\n")
    string(APPEND _text "set(LINK_GRAPH_${t}_FILES \"${_files}\")\n")
    string(APPEND _text "set(LINK_GRAPH_${t}_LINKS \"${_reach}\")\n")
    string(APPEND _text "set(LINK_GRAPH_${t}_DIRECT \"${_direct_${t}}\")\n")
  endforeach()
  # Written only when it changed, like a configured file.
  set(_old "")
  if(EXISTS "${file}")
    file(READ "${file}" _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE "${file}" "${_text}")
  endif()
endfunction()

function(orvane_layering_tests)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  # The folder graph follows the module order: a module's sources include
  # only the folders listed before it, so the product (below testing/) never
  # includes the test support, and the test peers include nothing of the
  # programs above them (tools/). Sub-folders of one module are kept apart
  # where a cycle between them was cut (the configuration below the handlers,
  # which it reads through faces of its own; the subscriber below the
  # downlink), or where the folders only looked like one: the scene's glTF
  # loader is a library of its own above particles and physics, and the
  # script core below the scene is apart from the script's scene bindings
  # above it.
  set(_apart "media/transport/config|media/transport/extend" "media/transport/subscribe|media/transport/downlink"
    "effects/physics|effects/scene/gltf" "effects/particles|effects/scene/gltf"
    "effects/script/core|effects/scene" "effects/scene|effects/script/ecs" "effects/scene|effects/script/bindings")
  # The program, the meeting bot and the capture helper reach the media
  # libraries through the SDK's public folder only.
  set(_doors "app,client,tools,capture_helper|media|media/sdk/api")
  set(_check ${PROJECT_SOURCE_DIR}/cmake/CheckFolderGraph.cmake)
  add_test(NAME layering:FolderGraph.EachModuleIncludesOnlyTheModulesBelowIt
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} "-DMODULES=${ORVANE_MODULES}" "-DAPART=${_apart}"
      "-DDOORS=${_doors}" -P ${_check})
  # The link graph: what each library includes, it links.
  set(_graph ${PROJECT_BINARY_DIR}/layering/LinkGraph.cmake)
  orvane_write_link_graph(${_graph})
  # And none reaches itself, but for the knots listed here as they stand
  # (each "a|b|..."; none stands now).
  set(_cycles)
  add_test(NAME layering:FolderGraph.EachLibraryIncludesOnlyWhatItLinks
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DLINK_GRAPH=${_graph} "-DCYCLES=${_cycles}" -P ${_check})
  # The same checks on a small tree holding one of each fault, so a check
  # that stopped finding them fails too.
  add_test(NAME layering:FolderGraph.AnUpwardIncludeTestSupportInTheProductAndAPeerReachingUpAreFound
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/cmake/tests/folder_graph "-DMODULES=low;high;testing;tools"
      "-DAPART=high/inner|high/outer" "-DDOORS=tools|low|low/door" -P ${_check})
  set_tests_properties(layering:FolderGraph.AnUpwardIncludeTestSupportInTheProductAndAPeerReachingUpAreFound PROPERTIES
    PASS_REGULAR_EXPRESSION "low/Feed.cpp: testing/Peer.h \\(test support in the product\\)[^|]*low/Low.h: high/High.h \\(high lies above low\\)[^|]*high/inner/Inner.h: high/outer/Outer.h \\(high/outer lies above high/inner\\)[^|]*testing/Peer.h: tools/Runner.h \\(tools lies above testing\\)[^|]*tools/Window.cpp: low/Low.h \\(low only through low/door\\)"
    FAIL_REGULAR_EXPRESSION "LowTest|PeerTest|WindowTest|Runner.cpp|High.h: low/Low.h|Outer.h: high/inner|low/door/Door.h \\(")
  # A header in a folder a library takes a source from is that library's.
  # Its two libraries that link each other include each other too, so only
  # the cycle is found of them; mid and high reach it from above and are no
  # part of it, and a knot let stand that is not the one standing excuses
  # nothing.
  add_test(NAME layering:FolderGraph.AnIncludeOfALibraryNotLinkedAndACycleAreFound
    COMMAND ${CMAKE_COMMAND} -DBINARY=${PROJECT_BINARY_DIR}/layering/link_graph_fixture "-DGENERATOR=${CMAKE_GENERATOR}"
      -P ${PROJECT_SOURCE_DIR}/cmake/tests/link_graph/Run.cmake)
  set_tests_properties(layering:FolderGraph.AnIncludeOfALibraryNotLinkedAndACycleAreFound PROPERTIES
    PASS_REGULAR_EXPRESSION "low/Low.cpp: high/High.h \\(low does not link high\\)[^|]*annex/Annex.h: high/High.h \\(side does not link high\\)[^|]*mid/Mid.h: side/Side.h \\(mid does not link side\\)[^|]*a cycle of libraries: left, right reach each other through their links \\(left -> right -> left\\)[^|]*left, right, mid: listed as a cycle that stands, and no longer one as listed"
    FAIL_REGULAR_EXPRESSION "LowTest|High.cpp|Api.h|gtest|did not configure|Left.cpp|Right.cpp|cycle of libraries: [^(]*(mid|high|low)")
endfunction()
