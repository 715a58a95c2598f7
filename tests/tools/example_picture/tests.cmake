# The committed pictures of the example jobs (docs/examples/*.svg) are what
# scripts/example-pictures draws from this build's runs of the examples.
if(TARGET example_picture)
  add_test(NAME ExamplePictures.CommittedPicturesAreCurrent
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/example-pictures --check ${PROJECT_BINARY_DIR})
  set_tests_properties(ExamplePictures.CommittedPicturesAreCurrent PROPERTIES
    ENVIRONMENT "${TESSARO_TEST_ENVIRONMENT}" TIMEOUT 300)
  # It runs every example through the host, about half a minute of one core
  # under a sanitizer: it starts among the longer shards (tests/CMakeLists.txt).
  set_tests_properties(ExamplePictures.CommittedPicturesAreCurrent PROPERTIES COST 26)
endif()
