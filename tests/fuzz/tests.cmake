# Replays the committed corpus of every fuzz target (fuzz/<name>_fuzz.cpp
# with its inputs in fuzz/corpus/<name>/) through the target's entry point
# with a plain main, so that the plain and the ASan/UBSan builds check the
# corpus without a fuzzing compiler.
# No reader starts a thread on its corpus: the ThreadSanitizer build leaves
# the replays out, and the plain build runs them under the thread guard, as
# the test programs without threads (tests/CMakeLists.txt).
if(TESSARO_TSAN)
  return()
endif()
file(GLOB tessaro_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
# The input helpers and the plain main are the same for every target: they
# compile once.
add_library(tessaro_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/fuzz_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
target_include_directories(tessaro_fuzz_replay_main PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_options(tessaro_fuzz_replay_main PRIVATE ${TESSARO_TEST_COMPILE_OPTIONS})
target_link_libraries(tessaro_fuzz_replay_main PRIVATE tessaro_all)
foreach(src ${tessaro_fuzz_sources})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(WARNING "fuzz target ${stem} has no corpus in ${corpus}")
    continue()
  endif()
  add_executable(fuzz_replay_${name} ${src} $<TARGET_OBJECTS:tessaro_fuzz_replay_main>)
  target_include_directories(fuzz_replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_compile_options(fuzz_replay_${name} PRIVATE ${TESSARO_TEST_COMPILE_OPTIONS})
  target_link_libraries(fuzz_replay_${name} PRIVATE tessaro_capi_archive tessaro_all)
  # The readers may leave trace files in the working directory.
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_${name}.dir)
  file(MAKE_DIRECTORY ${workdir})
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${corpus}
    WORKING_DIRECTORY ${workdir})
  set(environment "${TESSARO_TEST_ENVIRONMENT}")
  if(use_thread_guard)
    string(APPEND environment ";LD_PRELOAD=${thread_guard_path}")
    add_dependencies(fuzz_replay_${name} tessaro_thread_guard)
  endif()
  set_tests_properties(fuzz_replay_${name} PROPERTIES
    ENVIRONMENT "${environment}"
    TIMEOUT 120)
endforeach()
