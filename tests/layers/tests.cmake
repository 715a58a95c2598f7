# The include order of src/: layers, the folders inside them
# (layer_order.cmake) and the files of each folder, checked from the text of
# every include.
set(layer_check ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
add_test(NAME Layers.EveryIncludePointsDown
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src "-DLAYERS=${TESSARO_LAYERS}"
  -P ${layer_check})

# The same check on a small tree that breaks each rule once, with its own
# order (bad_tree/layer_order.cmake).  Each test passes only when the check
# names its fault: name=message.
set(bad_tree ${CMAKE_CURRENT_LIST_DIR}/bad_tree)
set(bad_tree_faults
  "AnIncludeThatReachesUpFails=base/low.h:3: \"model/high.h\" reaches up from base to model"
  "AnIncludeThatReachesUpAFolderFails=model/mesh/mesh_part.h:3: \"model/drop/drop_part.h\" reaches up from model/mesh to model/drop"
  "AnIncludeThatReachesUpANestedFolderFails=model/drop/walk/walk.h:3: \"model/drop/probe/probe.h\" reaches up from model/drop/walk to model/drop/probe"
  "AnUnlistedFolderFails=model/extra: a sub-folder that ORDER_model does not list"
  "AListedFolderThatIsGoneFails=ORDER_model: lists model/gone, which does not exist"
  "FilesIncludingEachOtherFail=model/mesh: files include each other in a circle: grid -> surface -> grid \\(model/mesh/grid.h:3, model/mesh/surface.cpp:4\\)")
foreach(row ${bad_tree_faults})
  string(REGEX MATCH "^([^=]+)=(.*)$" row_match "${row}")
  add_test(NAME Layers.${CMAKE_MATCH_1}
    COMMAND ${CMAKE_COMMAND} -DSRC=${bad_tree}/src "-DLAYERS=base;model"
    -DORDER=${bad_tree}/layer_order.cmake -P ${layer_check})
  set_tests_properties(Layers.${CMAKE_MATCH_1} PROPERTIES
    PASS_REGULAR_EXPRESSION "${CMAKE_MATCH_2}")
endforeach()
