# The ring tests compare ring areas with Clipper 1's offsets and differences
# (Debian libpolyclipping-dev), a test-only oracle.
foreach(t cycles_pocket_rings_level_rings_test cycles_pocket_rings_corner_rounding_test)
  if(TARGET ${t})
    target_link_libraries(${t} INTERFACE polyclipping)
  endif()
endforeach()
