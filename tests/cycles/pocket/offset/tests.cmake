# The offset corpus compares loop counts and areas with Clipper 1 (Debian
# libpolyclipping-dev), a test-only oracle; the library itself never links it.
if(TARGET cycles_pocket_offset_offset_corpus_test)
  target_link_libraries(cycles_pocket_offset_offset_corpus_test INTERFACE polyclipping)
endif()
# The offset corpus and the self-crossing search also compare with
# Boost.Geometry (Debian libboost-dev, header-only).
foreach(t cycles_pocket_offset_offset_corpus_test cycles_pocket_offset_self_crossings_test)
  if(TARGET ${t})
    target_link_libraries(${t} INTERFACE tessaro_polygon_oracle)
  endif()
endforeach()
