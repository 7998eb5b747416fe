# The include check must catch a layer that reaches above itself: a copy of the effect's
# sources with an include of render planted in refine has to fail it, naming the file.
#
#   cmake -DROOT=<source tree> -DLAYERS=... -DCOPY=<scratch folder> -P planted_include.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${COPY})
file(COPY ${ROOT}/src DESTINATION ${COPY})
file(WRITE ${COPY}/src/refine/planted.cpp "#include \"render/region_map.h\"\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${COPY} -DLAYERS=${LAYERS}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${COPY})
if(result EQUAL 0)
  message(FATAL_ERROR "the include check passed a tree in which refine includes render")
endif()
if(NOT output MATCHES "src/refine/planted.cpp includes render/region_map.h")
  message(FATAL_ERROR "the include check failed without naming the planted include:\n${output}")
endif()
message(STATUS "the planted include is refused")
