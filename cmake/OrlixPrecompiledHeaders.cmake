# Precompiled headers (ORLIX_PCH, on by default): the standard library, JSON
# and the test framework are parsed once per build instead of once per source.
# Those headers are most of a source's compile time at -O0, and a cold build
# on a small machine is what CI waits for.
#
# Two precompiled headers serve the whole build, each made by a target of its
# own that the others reuse: one for the libraries (-fPIC), one for the test
# programs (-fPIE, with GoogleTest). GCC takes a precompiled header only when
# the flags that change its contents match, and says so (-Winvalid-pch, an
# error with -Werror) when they do not, so a mismatch fails the build instead
# of quietly compiling slower.
#
# Only system headers go in: a layer's own headers, GTK and GLib stay out, so
# the include trees of cmake/OrlixLayers.cmake still decide what a source can
# see. The fuzz build (clang) goes without, so a source that leans on a
# header it does not include still fails to compile there.
#
# With ccache, the precompiled header is one more input of every source that
# uses it; ccache serves such sources only with the sloppiness set in
# cmake/OrlixCompilerCache.cmake.

if(ORLIX_FUZZ)
  set(_orlix_pch_default OFF)
else()
  set(_orlix_pch_default ON)
endif()
option(ORLIX_PCH "Precompile the standard library, JSON and test framework headers" ${_orlix_pch_default})

set(ORLIX_PCH_LIBRARY_HEADERS
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstring> <deque> <expected> <functional> <limits> <map> <memory> <mutex> <optional> <set>
    <span> <string> <string_view> <thread> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
set(ORLIX_PCH_TEST_HEADERS
    ${ORLIX_PCH_LIBRARY_HEADERS} <filesystem> <fstream> <future> <sstream>
    <gtest/gtest.h> <gmock/gmock.h>)

# Makes the two targets that build the precompiled headers. Called once, at
# the top of the tree, so they carry only the flags every target shares.
function(orlix_precompiled_header_targets)
  if(NOT ORLIX_PCH)
    return()
  endif()
  # GTK, GLib and libsecret bring -pthread, which defines _REENTRANT, and a
  # precompiled header is refused by a source whose _REENTRANT differs from
  # its own. Every C++ source of the program runs among threads, so all of
  # them get it.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-pthread>)
  set(source ${CMAKE_BINARY_DIR}/orlix_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiled only to make the precompiled headers.\n")

  add_library(orlix_pch_library STATIC EXCLUDE_FROM_ALL ${source})
  orlix_warnings(orlix_pch_library)
  target_precompile_headers(orlix_pch_library PRIVATE ${ORLIX_PCH_LIBRARY_HEADERS})

  add_executable(orlix_pch_test EXCLUDE_FROM_ALL ${source})
  target_link_libraries(orlix_pch_test PRIVATE GTest::gmock GTest::gtest_main)
  orlix_warnings(orlix_pch_test)
  target_precompile_headers(orlix_pch_test PRIVATE ${ORLIX_PCH_TEST_HEADERS})
endfunction()

# orlix_precompiled_headers(target library|test): `target` (C++ sources
# only) uses the precompiled header of its kind.
function(orlix_precompiled_headers target kind)
  if(ORLIX_PCH)
    target_precompile_headers(${target} REUSE_FROM orlix_pch_${kind})
  endif()
endfunction()
