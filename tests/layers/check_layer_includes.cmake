# Fails when an include runs against the effect's layers: a file of src/<layer> may include only
# from its own folder and the layers that layer builds on, directly or through others; the
# hosts (the runtime, the command line and the other front ends) only from the contracts,
# src/host. Every folder of src must be a declared layer.
#
#   cmake -DROOT=<source tree> -DLAYERS=<build>/effect_layers.cmake -P check_layer_includes.cmake
#
# LAYERS is written by src/CMakeLists.txt from the layers' declarations, so the check and the
# targets' links come from one list.
cmake_minimum_required(VERSION 3.25)
foreach(required IN ITEMS ROOT LAYERS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_layer_includes: -D${required}=... is missing")
  endif()
endforeach()
include(${LAYERS})

set(faults "")
set(checked 0)

# The effect's folders that the includes of one file name, checked against what it may reach.
function(check_file file allowed what)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  file(RELATIVE_PATH shown ${ROOT} ${file})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" folder "${line}")
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(folder IN_LIST HALVEX_EFFECT_LAYERS AND NOT folder IN_LIST allowed)
      string(APPEND faults "  ${shown} includes ${header}: ${what}\n")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/src ${ROOT}/src/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${ROOT}/src/${folder})
    continue()
  endif()
  if(NOT folder IN_LIST HALVEX_EFFECT_LAYERS)
    string(APPEND faults "  src/${folder} is no layer: declare it in src/CMakeLists.txt\n")
    continue()
  endif()
  set(allowed ${folder} ${HALVEX_LAYER_REACH_${folder}})
  list(JOIN HALVEX_LAYER_REACH_${folder} ", " reach)
  if(reach STREQUAL "")
    set(reach "nothing")
  endif()
  file(GLOB_RECURSE sources ${ROOT}/src/${folder}/*.h ${ROOT}/src/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    check_file(${source} "${allowed}" "${folder} builds on ${reach}")
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

foreach(host_folder IN ITEMS runtime cli editor python)
  file(GLOB_RECURSE sources ${ROOT}/${host_folder}/*.h ${ROOT}/${host_folder}/*.cpp)
  foreach(source IN LISTS sources)
    check_file(${source} "host" "a host reaches the effect through src/host alone")
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_layer_includes: no sources under ${ROOT}")
endif()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "includes against the layers:\n${faults}")
endif()
message(STATUS "${checked} files include along the layers")
