# The fit tests compare offset ranges with Clipper 1 (Debian libpolyclipping-dev),
# a test-only oracle; the library itself never links it.
if(TARGET boundaries_generated_curve_fit_test)
  target_link_libraries(boundaries_generated_curve_fit_test INTERFACE polyclipping)
endif()
# The traced contours of marked cells are checked with Boost.Geometry's
# areas and inside tests (Debian libboost-dev, header-only).
if(TARGET boundaries_generated_marked_contours_test)
  target_link_libraries(boundaries_generated_marked_contours_test INTERFACE tessaro_polygon_oracle)
endif()
