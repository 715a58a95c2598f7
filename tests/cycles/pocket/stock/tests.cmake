# The clip and ring tests compare areas with Clipper 1's intersection (Debian
# libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_stock_stock_clip_test)
  target_link_libraries(cycles_pocket_stock_stock_clip_test INTERFACE polyclipping)
endif()
if(TARGET cycles_pocket_stock_stock_rings_test)
  target_link_libraries(cycles_pocket_stock_stock_rings_test INTERFACE polyclipping)
endif()
