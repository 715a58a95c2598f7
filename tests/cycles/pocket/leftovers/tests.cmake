# The leftover tests compare the uncut area with Clipper 1's swept bands of
# the rings (Debian libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_leftovers_leftover_rings_test)
  target_link_libraries(cycles_pocket_leftovers_leftover_rings_test INTERFACE polyclipping)
endif()
