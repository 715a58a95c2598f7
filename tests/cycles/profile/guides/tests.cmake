# The equidistant offsets are compared with Clipper 1 (Debian
# libpolyclipping-dev), a test-only oracle; the library never links it.
if(TARGET cycles_profile_guides_guide_curves_test)
  target_link_libraries(cycles_profile_guides_guide_curves_test INTERFACE polyclipping)
endif()
