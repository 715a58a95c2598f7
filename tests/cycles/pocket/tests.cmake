# The end-to-end jobs compare ring areas with Clipper 1's offsets (Debian
# libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_pocket_cycle_end_to_end_test)
  target_link_libraries(cycles_pocket_pocket_cycle_end_to_end_test INTERFACE polyclipping)
endif()
if(TARGET cycles_pocket_generated_pockets_test)
  target_link_libraries(cycles_pocket_generated_pockets_test INTERFACE polyclipping)
endif()
# The island pocket's rings are checked with Boost.Geometry (Debian
# libboost-dev, header-only).
if(TARGET cycles_pocket_island_pockets_test)
  target_link_libraries(cycles_pocket_island_pockets_test INTERFACE tessaro_polygon_oracle)
endif()
