# The offset corpus compares loop counts and areas with Clipper 1 (Debian
# libpolyclipping-dev), a test-only oracle; the library itself never links it.
if(TARGET cycles_pocket_offset_offset_corpus_test)
  target_link_libraries(cycles_pocket_offset_offset_corpus_test INTERFACE polyclipping)
endif()
