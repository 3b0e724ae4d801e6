# Unity builds (ORLIX_UNITY, off unless a preset turns it on): the sources of
# a library or test program are compiled in batches, each batch one source
# that includes the others. Every source pays once per compile for the
# precompiled header's end-of-file template work and for its own GTK, GLib
# and project headers; a batch pays it once for all. The sanitizer presets
# use it, and CI (.ci/run) turns it on for its dev build as well.
#
# A developer's dev build stays one object per source: scripts/tidy reads its
# compile commands, and a source that leans on a header it does not include
# fails there. The fuzz build goes without as well, whatever ORLIX_UNITY
# says: it is the build without precompiled headers, which finds a missing
# standard header.
#
# A batch shares one translation unit, so two sources of a target cannot both
# define the same name in an anonymous namespace; name such helpers after
# what they do in their file, or mark a source SKIP_UNITY_BUILD_INCLUSION.

option(ORLIX_UNITY "Compile the sources of each library and test program in batches" OFF)
set(ORLIX_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")

# orlix_unity_build(target): `target` compiles in batches when ORLIX_UNITY is on.
function(orlix_unity_build target)
  if(ORLIX_UNITY AND NOT ORLIX_FUZZ)
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${ORLIX_UNITY_BATCH})
    # A class of a source that holds a type of that source's anonymous
    # namespace is sound there; included into a batch, GCC warns about it as
    # if the source were a header shared between files.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
