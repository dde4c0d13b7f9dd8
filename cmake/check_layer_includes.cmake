# Fails on every `#include "..."` under ROOT that reaches a layer the including
# file's layer does not use. Run as
#   cmake -DROOT=<source root> -DGRAPH=<layer graph> -P check_layer_includes.cmake
# GRAPH has one line a layer, tab-separated: its name, the pattern of the paths
# (relative to ROOT) it owns, and the layers it uses, comma-separated. A path
# belongs to the first layer whose pattern it matches. The build writes the
# graph from its list of layers (CMakeLists.txt, brevitron_layer).
#
# An include is looked up beside the including file first, then under ROOT, as
# the compiler does with ROOT as the include root. One that names no layer's
# file (not under ROOT) is reported as well: a layer reaches nothing outside them.

cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT GRAPH)
  message(FATAL_ERROR "usage: cmake -DROOT=<source root> -DGRAPH=<layer graph> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

file(STRINGS ${GRAPH} rows)
set(layers "")
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(LENGTH fields count)
  if(count LESS 2)
    message(FATAL_ERROR "${GRAPH}: not a layer line: ${row}")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 pattern_${name})
  set(uses_${name} "")
  if(count GREATER 2)
    list(GET fields 2 uses)
    string(REPLACE "," ";" uses_${name} "${uses}")
  endif()
  list(APPEND layers ${name})
endforeach()

# Sets `out` to the layer of `path` (relative to ROOT), or to "" for none.
function(layer_of path out)
  foreach(name IN LISTS layers)
    if(path MATCHES "${pattern_${name}}")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/*.cpp ${ROOT}/*.hpp ${ROOT}/*.h ${ROOT}/*.cc ${ROOT}/*.inc)
list(SORT files)
set(crossings 0)
foreach(file IN LISTS files)
  layer_of(${file} from)
  if(NOT from)
    continue()  # a file of no layer (data, a stub) is not checked
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" named "${line}")
    if(dir AND EXISTS ${ROOT}/${dir}/${named})
      set(target ${dir}/${named})
    else()
      set(target ${named})
    endif()
    cmake_path(NORMAL_PATH target)
    if(EXISTS ${ROOT}/${target})
      layer_of(${target} to)
    else()
      set(to "")
    endif()
    if(to STREQUAL from OR to IN_LIST uses_${from})
      continue()
    endif()
    math(EXPR crossings "${crossings} + 1")
    string(REPLACE ";" ", " allowed "${uses_${from}}")
    if(NOT allowed)
      set(allowed "nothing")
    endif()
    if(to)
      set(reached "layer ${to}")
    else()
      set(reached "no layer's file")
    endif()
    message(NOTICE "${file}: #include \"${named}\" reaches ${reached} (layer ${from} uses ${allowed})")
  endforeach()
endforeach()
if(crossings GREATER 0)
  message(FATAL_ERROR "${crossings} include(s) cross the layers (the layer list is in CMakeLists.txt, brevitron_layer)")
endif()
list(LENGTH files checked)
message(STATUS "${checked} files, every include within the layers")
