# Compiles through ccache when it is installed (ORLIX_CCACHE, on by default),
# with one cache for every checkout on the machine (ccache's own folder,
# ~/.cache/ccache unless CCACHE_DIR says otherwise).
#
# A fresh clone in another folder hits the cache: ccache hashes paths under
# the checkout relative to the build folder (base_dir), and debug information
# and __FILE__ name the checkout as "." so the compiling folder drops out of
# the hash (a unity batch, cmake/OrlixUnityBuild.cmake, includes its sources
# by their full paths).
# What still differs between checkouts is an absolute path in a -D value:
# orlix_add_test gives its path macros only to the sources that use them, for
# that reason.
#
# The cross builds of installer_ui/ get ORLIX_COMPILER_LAUNCHER handed over.

option(ORLIX_CCACHE "Compile through ccache when it is installed" ON)
find_program(ORLIX_CCACHE_PROGRAM ccache)
set(ORLIX_COMPILER_LAUNCHER "")
if(ORLIX_CCACHE AND ORLIX_CCACHE_PROGRAM)
  find_program(ORLIX_ENV_PROGRAM env REQUIRED)
  # A source compiled with a precompiled header (cmake/OrlixPrecompiledHeaders.cmake)
  # is cached only with this sloppiness; -fpch-preprocess lets ccache's own
  # preprocessor run see the header as the precompiled file it hashes.
  set(ORLIX_COMPILER_LAUNCHER
      ${ORLIX_ENV_PROGRAM} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_SLOPPINESS=pch_defines,time_macros
      ${ORLIX_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ORLIX_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORLIX_COMPILER_LAUNCHER})
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=. -fmacro-prefix-map=${CMAKE_SOURCE_DIR}=.
                      $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
endif()
