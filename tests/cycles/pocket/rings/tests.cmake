# The ring tests compare ring areas with Clipper 1's offsets and differences
# (Debian libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_rings_level_rings_test)
  target_link_libraries(cycles_pocket_rings_level_rings_test PRIVATE polyclipping)
endif()
