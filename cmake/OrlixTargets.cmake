# Helpers every layer uses to declare its libraries, tests, benchmarks and fuzzers.

find_package(GTest REQUIRED)
include(GoogleTest)
include(OrlixLayers)
include(OrlixPrecompiledHeaders)
include(OrlixUnityBuild)

# The labels whose test programs a build makes (empty: all). A sanitizer build
# that runs only the unit label skips compiling the GUI and Wine tests.
set(ORLIX_TEST_LABELS "" CACHE STRING "Labels whose test programs are built (empty for all)")

# orlix_label_built(var label ...): var is true when this build makes test
# programs of any of the labels.
function(orlix_label_built var)
  set(built FALSE)
  foreach(label IN LISTS ARGN)
    if(NOT ORLIX_TEST_LABELS OR label IN_LIST ORLIX_TEST_LABELS)
      set(built TRUE)
    endif()
  endforeach()
  set(${var} ${built} PARENT_SCOPE)
endfunction()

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
  orlix_precompiled_headers(${name} library)
  orlix_unity_build(${name})
endfunction()

# The conformance data folder and the build folder as string macros, for the
# given sources of the current folder that name them. Other sources go
# without: an absolute path of the checkout on their command lines would keep
# the compiler cache from serving a checkout in another folder. A source read
# at configure time; one that starts naming a macro later needs a re-run of
# cmake.
function(orlix_test_path_macros)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    set(names)
    if(EXISTS ${path})
      file(STRINGS ${path} names REGEX "ORLIX_(CONFORMANCE|BINARY)_DIR")
    endif()
    if(names)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
          ORLIX_CONFORMANCE_DIR="${ORLIX_CONFORMANCE_DIR}"
          ORLIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    endif()
  endforeach()
endfunction()

# orlix_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...]
#                [PROPERTIES name value ...])
# One GoogleTest executable; every TEST becomes a CTest case carrying the labels
# (default: unit), `concurrency` as well when the name is listed in
# ORLIX_CONCURRENCY_TESTS, and any further test properties. ORLIX_CONFORMANCE_DIR
# and ORLIX_BINARY_DIR: see orlix_test_path_macros. Every test program reports
# a fatal signal with its stack (testing/fatal_signal_report.hpp), and every
# case runs with LIBC_FATAL_STDERR_=1 besides its ENV.
function(orlix_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV;PROPERTIES" ${ARGN})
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
  # A build that runs only some labels (ORLIX_TEST_LABELS) still declares the
  # other test programs, so their CMake lines hold, but leaves them unbuilt.
  orlix_label_built(wanted ${A_LABELS})
  if(wanted)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  orlix_use_layer(${name} PRIVATE)
  orlix_testing_tree(testing_tree)
  target_include_directories(${name} PRIVATE ${testing_tree})
  # A fatal signal prints its name and the stack (testing/fatal_signal_report.hpp);
  # the program's exported symbols name its own frames there. Exporting is a
  # link step only: no <name>_EXPORTS macro changes the compile commands.
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main orlix_fatal_signal_report)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON DEFINE_SYMBOL "")
  orlix_test_path_macros(${A_SOURCES})
  orlix_warnings(${name})
  orlix_precompiled_headers(${name} test)
  orlix_unity_build(${name})
  if(name IN_LIST ORLIX_CONCURRENCY_TESTS)
    add_dependencies(orlix_concurrency_tests ${name})
  endif()
  if(NOT wanted)
    return()
  endif()
  list(GET A_LABELS 0 first_label)
  gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${first_label} TIMEOUT ${A_TIMEOUT} ${A_PROPERTIES})
  # glibc writes its fatal messages (a double free, a failed fortify check)
  # to the terminal, which CI has not, unless this is set.
  set(environment LIBC_FATAL_STDERR_=1 ${A_ENV})
  # gtest_discover_tests hands a property's list on as separate words (a
  # second variable of ENV, or label, would be read as a property's name),
  # so the environment and every label are set once the tests are known, on
  # the list it made; bracket arguments keep each list whole.
  set(lists_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_lists.cmake)
  file(WRITE ${lists_file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
       "      ENVIRONMENT [==[${environment}]==]\n"
       "      LABELS [==[${A_LABELS}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lists_file})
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

# orlix_add_fuzzer(name SOURCES ... [DEPS ...] [RUNS n] [SECONDS s] [MAX_LEN n])
# A libFuzzer target, built only with ORLIX_FUZZ. Its CTest case (label fuzz)
# runs from a fixed seed until RUNS executions or SECONDS seconds (default
# 60), whichever comes first: a count alone takes as long again on a machine
# half as fast, so the time keeps every target's share of CI fixed, and the
# count keeps a fast machine's run repeatable.
function(orlix_add_fuzzer name)
  cmake_parse_arguments(A "" "RUNS;SECONDS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT ORLIX_FUZZ)
    return()
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 200000)
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 60)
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
      COMMAND ${name} -runs=${A_RUNS} -max_total_time=${A_SECONDS} -max_len=${A_MAX_LEN} -seed=1 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 1200)
endfunction()
