# The layers, enforced by the build. Headers are included from the source root
# ("core/base/error.hpp", "framework/app/app.hpp"), so the root itself is on
# no target's include path. Each target gets a generated include tree in the
# build folder instead, holding links only to the folders of its own layer and
# the layers below it:
#
#   build/<preset>/include/framework/core/base     -> <src>/core/base
#   build/<preset>/include/framework/core/url      -> <src>/core/url
#   build/<preset>/include/framework/platform/...  -> <src>/platform/...
#   build/<preset>/include/framework/framework     -> <src>/framework
#
# so `#include "app/..."` in the framework, or `#include "framework/..."` in
# core, finds no file and fails to compile. A target's layer is the folder
# its CMakeLists.txt sits in (the longest layer folder that holds it).
#
# At the end of the configure step every target of a layer is checked as
# well: it may link only libraries of the layers it sees, and only the GTK
# backend, its plugins, the GSettings reader, the GUI tests and benchmarks
# may link GTK, WebKit or GLib themselves. A violation stops the configure.

# Layer folders, each with the layer folders its targets see (itself included).
set(ORLIX_LAYER_FOLDERS
    core/base core/url core/html platform platform/system_proxy core
    framework app/context app installer_ui testing tests/gui tests/program bench fuzz)

set(_orlix_lower_core core/base core/url core/html)
set(ORLIX_SEES_core/base core/base)
set(ORLIX_SEES_core/url core/base core/url)
set(ORLIX_SEES_core/html core/base core/html)
set(ORLIX_SEES_platform ${_orlix_lower_core} platform)
# `core`: each core/<domain> folder (files, shell, tool, ...); they sit above
# platform and may use one another.
set(ORLIX_SEES_core ${_orlix_lower_core} platform core)
# The GSettings reader implements the proxy-reader interface of core/shell,
# so it sees core for now; it is the one place platform looks up.
set(ORLIX_SEES_platform/system_proxy ${_orlix_lower_core} platform platform/system_proxy)
# The framework knows nothing of the product: no core/<domain>, no app.
set(ORLIX_SEES_framework ${_orlix_lower_core} platform framework)
set(ORLIX_SEES_app/context ${_orlix_lower_core} platform platform/system_proxy core framework app/context)
# `app`: every folder of the program but app/context (shell/, commands/ and
# one folder per wired subsystem) is one layer, its folders free to include
# one another.
set(ORLIX_SEES_app ${_orlix_lower_core} platform platform/system_proxy core framework app/context app)
set(ORLIX_SEES_installer_ui installer_ui)
set(ORLIX_SEES_testing ${_orlix_lower_core} platform testing)
set(ORLIX_SEES_tests/gui ${ORLIX_SEES_app} testing tests/gui)
# The built program driven from outside: it sees the fixtures it builds
# tools and tables with, not the program's insides.
set(ORLIX_SEES_tests/program ${_orlix_lower_core} platform core testing tests/program)
set(ORLIX_SEES_bench ${ORLIX_SEES_app} testing tests/gui tests/program bench)
set(ORLIX_SEES_fuzz ${_orlix_lower_core} platform core framework testing fuzz)

# The targets allowed to link GTK, WebKit or GLib (by the folder of their
# CMakeLists.txt).
set(ORLIX_GLIB_FOLDERS framework/gtk framework/gtk_plugins platform/system_proxy tests/gui bench)

set(ORLIX_INCLUDE_TREES ${CMAKE_BINARY_DIR}/include)

# out: the layer folder that holds `folder` (relative to the source root).
function(orlix_layer_of folder out)
  set(best "")
  foreach(layer IN LISTS ORLIX_LAYER_FOLDERS)
    if(folder STREQUAL layer OR folder MATCHES "^${layer}/")
      string(LENGTH "${layer}" len)
      string(LENGTH "${best}" best_len)
      if(len GREATER best_len)
        set(best ${layer})
      endif()
    endif()
  endforeach()
  if(best STREQUAL "")
    message(FATAL_ERROR "${folder} is in no layer: add it to ORLIX_LAYER_FOLDERS (cmake/OrlixLayers.cmake)")
  endif()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Links into `tree` the part of layer folder `folder` that no other layer
# folder inside it owns, and every layer folder inside it that `seen` names.
function(_orlix_link_layer tree folder seen)
  set(inner "")
  foreach(other IN LISTS ORLIX_LAYER_FOLDERS)
    if(other MATCHES "^${folder}/")
      list(APPEND inner ${other})
    endif()
  endforeach()
  set(whole TRUE)
  foreach(other IN LISTS inner)
    if(NOT other IN_LIST seen)
      set(whole FALSE)
    endif()
  endforeach()
  get_filename_component(parent ${tree}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(whole)
    file(CREATE_LINK ${ORLIX_SOURCE_ROOT}/${folder} ${tree}/${folder} SYMBOLIC)
    return()
  endif()
  # Entry by entry, leaving out the inner layers this tree does not see; a
  # new entry re-runs the configure step.
  file(MAKE_DIRECTORY ${tree}/${folder})
  file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${ORLIX_SOURCE_ROOT} ${ORLIX_SOURCE_ROOT}/${folder}/*)
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST inner)
      file(CREATE_LINK ${ORLIX_SOURCE_ROOT}/${entry} ${tree}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# out: the include tree of `layer` (made on first use in this configure run).
function(orlix_include_tree layer out)
  string(REPLACE "/" "_" name ${layer})
  set(tree ${ORLIX_INCLUDE_TREES}/${name})
  get_property(made GLOBAL PROPERTY ORLIX_TREE_MADE_${name})
  if(NOT made)
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    # Sorted, so a folder comes before the layer folders inside it.
    set(seen ${ORLIX_SEES_${layer}})
    list(SORT seen)
    foreach(folder IN LISTS seen)
      # A folder inside another seen folder came with it, unless that one
      # had to be linked entry by entry.
      set(covered FALSE)
      foreach(outer IN LISTS seen)
        if(folder MATCHES "^${outer}/" AND IS_SYMLINK ${tree}/${outer})
          set(covered TRUE)
        endif()
      endforeach()
      if(NOT covered AND NOT EXISTS ${tree}/${folder})
        _orlix_link_layer(${tree} ${folder} "${seen}")
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY ORLIX_TREE_MADE_${name} TRUE)
  endif()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# Gives `target` the include tree of the layer its CMakeLists.txt belongs to
# (PUBLIC for libraries, so plain executables that link them still build)
# and registers it for the link check.
function(orlix_use_layer target scope)
  file(RELATIVE_PATH folder ${ORLIX_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  orlix_layer_of(${folder} layer)
  orlix_include_tree(${layer} tree)
  target_include_directories(${target} ${scope} ${tree})
  set_target_properties(${target} PROPERTIES ORLIX_LAYER ${layer} ORLIX_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY ORLIX_LAYERED_TARGETS ${target})
endfunction()

# The tree that holds only testing/, for the shared test fixtures.
function(orlix_testing_tree out)
  set(tree ${ORLIX_INCLUDE_TREES}/testing_only)
  if(NOT EXISTS ${tree}/testing)
    file(MAKE_DIRECTORY ${tree})
    file(CREATE_LINK ${ORLIX_SOURCE_ROOT}/testing ${tree}/testing SYMBOLIC)
  endif()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

function(_orlix_links_glib dep out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT TARGET ${dep})
    return()
  endif()
  get_target_property(imported ${dep} IMPORTED)
  if(NOT imported)
    return()
  endif()
  get_target_property(dirs ${dep} INTERFACE_INCLUDE_DIRECTORIES)
  if(dirs MATCHES "glib-2\\.0|gtk-3\\.0|webkit")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Run once, after every folder is configured (see the top-level CMakeLists.txt).
function(orlix_check_layers)
  get_property(targets GLOBAL PROPERTY ORLIX_LAYERED_TARGETS)
  set(problems "")
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} ORLIX_LAYER)
    get_target_property(folder ${target} ORLIX_FOLDER)
    get_target_property(deps ${target} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    set(glib_allowed FALSE)
    foreach(allowed IN LISTS ORLIX_GLIB_FOLDERS)
      if(folder STREQUAL allowed OR folder MATCHES "^${allowed}/")
        set(glib_allowed TRUE)
      endif()
    endforeach()
    foreach(dep IN LISTS deps)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_layer ${dep} ORLIX_LAYER)
      if(dep_layer AND NOT dep_layer IN_LIST ORLIX_SEES_${layer})
        string(APPEND problems "\n  ${target} (${layer}) links ${dep} (${dep_layer})")
      endif()
      _orlix_links_glib(${dep} glib)
      if(glib AND NOT glib_allowed)
        string(APPEND problems "\n  ${target} (${folder}) links ${dep} (GTK, WebKit or GLib)")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Layering: a target links what its layer may not see:${problems}")
  endif()
endfunction()
