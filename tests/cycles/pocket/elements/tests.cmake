# The element and crossing tests compare with Boost.Geometry (Debian
# libboost-dev, header-only), a test-only oracle; the library never uses it.
# Some of the headers it pulls in are marked deprecated by the distribution's
# Boost; the note they print says nothing about this project.
foreach(suite element_intersect element_corners contour_crossings)
  if(TARGET cycles_pocket_elements_${suite}_test)
    target_compile_definitions(cycles_pocket_elements_${suite}_test INTERFACE
      BOOST_ALLOW_DEPRECATED_HEADERS)
  endif()
endforeach()
