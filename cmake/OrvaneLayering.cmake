# The layering of the tree, held by tests in ctest's plain phase
# (layering:FolderGraph.*, cmake/CheckFolderGraph.cmake): a module folder's
# product sources include only the module folders listed before it in
# ORVANE_MODULES, never testing/; pairs of sub-folders where a cycle was cut
# stay apart the same way.
#
#   orvane_layering_tests()           the tests

function(orvane_layering_tests)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  # The folder graph follows the module order: a module's product sources
  # include only the folders listed before it, and never the test support
  # under testing/. Sub-folders of one module are kept apart where a cycle
  # between them was cut (the configuration below the handlers, which it
  # reads through faces of its own; the subscriber below the downlink), or where
  # the folders only looked like one: the scene's glTF loader is a library of
  # its own above particles and physics, and the script core below the scene
  # is apart from the script's scene bindings above it.
  set(_apart "media/transport/config|media/transport/extend" "media/transport/subscribe|media/transport/downlink"
    "effects/physics|effects/scene/gltf" "effects/particles|effects/scene/gltf"
    "effects/script/core|effects/scene" "effects/scene|effects/script/ecs" "effects/scene|effects/script/bindings")
  set(_check ${PROJECT_SOURCE_DIR}/cmake/CheckFolderGraph.cmake)
  add_test(NAME layering:FolderGraph.EachModuleIncludesOnlyTheModulesBelowIt
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} "-DMODULES=${ORVANE_MODULES}" "-DAPART=${_apart}"
      -P ${_check})
  # The same checks on a small tree holding one of each fault, so a check
  # that stopped finding them fails too.
  add_test(NAME layering:FolderGraph.AnUpwardIncludeAndTestSupportInTheProductAreFound
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/cmake/tests/folder_graph "-DMODULES=testing;low;high"
      "-DAPART=high/inner|high/outer" -P ${_check})
  set_tests_properties(layering:FolderGraph.AnUpwardIncludeAndTestSupportInTheProductAreFound PROPERTIES
    PASS_REGULAR_EXPRESSION "low/Feed.cpp: testing/Peer.h \\(test support in the product\\)[^|]*low/Low.h: high/High.h \\(high lies above low\\)[^|]*high/inner/Inner.h: high/outer/Outer.h \\(high/outer lies above high/inner\\)"
    FAIL_REGULAR_EXPRESSION "LowTest|High.h: low/Low.h|Outer.h: high/inner")
endfunction()
