# The element, hull and crossing tests compare with Boost.Geometry (Debian
# libboost-dev, header-only), a test-only oracle; the library never uses it.
foreach(suite element_intersect element_corners contour_crossings convex_hull)
  if(TARGET cycles_pocket_elements_${suite}_test)
    target_link_libraries(cycles_pocket_elements_${suite}_test INTERFACE tessaro_polygon_oracle)
  endif()
endforeach()
