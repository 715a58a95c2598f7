# The pocket strategy's coverage is measured with Clipper 1's offsets and
# clipping (Debian libpolyclipping-dev), a test-only oracle.
if(TARGET tools_pocket_strategy_coverage_test)
  target_link_libraries(tools_pocket_strategy_coverage_test INTERFACE polyclipping)
endif()
