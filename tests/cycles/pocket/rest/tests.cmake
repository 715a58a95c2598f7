# The rest regions compare their area with Clipper 1's opening of the pocket
# (Debian libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_rest_rest_regions_test)
  target_link_libraries(cycles_pocket_rest_rest_regions_test INTERFACE polyclipping)
endif()
