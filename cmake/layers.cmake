# One static library per layer folder of src/; the sources are collected
# from the folder so that a new file needs no edit here.  A layer sees only
# its own headers and those of the layers below it: its include directory is
# a folder of links to exactly those layers, so an include that reaches up or
# sideways does not compile (tests/layers checks the same from the text).
function(tessaro_layer layer below)
  set(name tessaro_${layer})
  set(view ${PROJECT_BINARY_DIR}/layer_view/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen ${below} ${layer})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp")
  add_library(${name} STATIC ${srcs})
  # The sources compile in batches of sixteen, each batch one unit: the
  # headers every source reads (the standard library's first) are then parsed
  # once per batch, which cut the library's compile time to about a third
  # (sixteen took a sixth less processor time than eight in the ASan/UBSan
  # build).  A file's own helpers therefore carry names that no other file of
  # its layer uses.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # GCC takes every included file for a header and warns of a record that
  # holds a type of its source's anonymous namespace as if a header held it;
  # in a batch each source still stands for itself.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PRIVATE ${view})
  # The public header is the contract of the records that reach the host.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  foreach(seen ${below})
    target_link_libraries(${name} PUBLIC tessaro_${seen})
  endforeach()
  target_link_libraries(${name} PUBLIC OpenMP::OpenMP_CXX Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PUBLIC
    TESSARO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    TESSARO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    TESSARO_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    TESSARO_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
endfunction()
