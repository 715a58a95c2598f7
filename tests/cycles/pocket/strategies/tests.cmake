# The axis-parallel lanes are compared with Clipper 1's open-path
# intersection (Debian libpolyclipping-dev), a test-only oracle.
if(TARGET cycles_pocket_strategies_axis_parallel_test)
  target_link_libraries(cycles_pocket_strategies_axis_parallel_test INTERFACE polyclipping)
endif()
if(TARGET cycles_pocket_strategies_stock_outside_in_open_sides_test)
  target_link_libraries(cycles_pocket_strategies_stock_outside_in_open_sides_test INTERFACE polyclipping)
endif()
