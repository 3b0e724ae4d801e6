# Helpers every layer uses to declare its libraries, tests, benchmarks and fuzzers.

find_package(GTest REQUIRED)
include(GoogleTest)
include(OrlixLayers)

function(orlix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      $<$<BOOL:${ORLIX_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# orlix_add_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(orlix_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  orlix_use_layer(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  orlix_warnings(${name})
endfunction()

# orlix_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...])
# One GoogleTest executable; every TEST becomes a CTest case carrying the labels
# (default: unit), and `concurrency` as well when the name is listed in
# ORLIX_CONCURRENCY_TESTS.
function(orlix_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(ORLIX_FUZZ)
    return()
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(name IN_LIST ORLIX_CONCURRENCY_TESTS)
    list(APPEND A_LABELS concurrency)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  orlix_use_layer(${name} PRIVATE)
  orlix_testing_tree(testing_tree)
  target_include_directories(${name} PRIVATE ${testing_tree})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
      ORLIX_SHARED_DIR="${ORLIX_SHARED_DIR}"
      ORLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orlix_warnings(${name})
  if(name IN_LIST ORLIX_CONCURRENCY_TESTS)
    add_dependencies(orlix_concurrency_tests ${name})
  endif()
  list(GET A_LABELS 0 first_label)
  gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${first_label} TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${A_ENV}")
  list(LENGTH A_LABELS label_count)
  if(label_count GREATER 1)
    # gtest_discover_tests hands a property's list on as separate words, so
    # every label is set once the tests are known, on the list it made.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# orlix_add_bench(name SOURCES ... [DEPS ...]): a Google Benchmark program, not a test.
function(orlix_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(ORLIX_FUZZ OR NOT ORLIX_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  orlix_use_layer(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  orlix_warnings(${name})
endfunction()

# orlix_add_fuzzer(name SOURCES ... [DEPS ...] [RUNS n] [MAX_LEN n])
# A libFuzzer target, built only with ORLIX_FUZZ. Its CTest case (label fuzz)
# runs a bounded number of executions, never a time limit.
function(orlix_add_fuzzer name)
  cmake_parse_arguments(A "" "RUNS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT ORLIX_FUZZ)
    return()
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 200000)
  endif()
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 4096)
  endif()
  add_executable(${name} ${A_SOURCES})
  orlix_use_layer(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
      COMMAND ${name} -runs=${A_RUNS} -max_len=${A_MAX_LEN} -seed=1 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 1200)
endfunction()
