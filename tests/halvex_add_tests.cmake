# halvex_add_tests([LIBS lib...] [THREADS ALL | THREADS file...]): one GoogleTest executable per
# *_test.cpp in the calling folder.
#
# The tests of the files named after THREADS (without .cpp; ALL for every file of the folder)
# carry the label "threads": they render on several threads or run renders at once, and
# scripts/sanitize.sh runs them, and only them, under ThreadSanitizer, building their
# executables through the target halvex_thread_tests. A library that is not there, or a file
# named after THREADS that is not in the folder, is an error: a test never goes missing quietly.
function(halvex_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;THREADS" ${ARGN})
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "the tests in ${CMAKE_CURRENT_SOURCE_DIR} need ${lib}, which is not built")
    endif()
  endforeach()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(names)
  foreach(source IN LISTS test_sources)
    get_filename_component(name ${source} NAME_WE)
    list(APPEND names ${name})
  endforeach()
  foreach(threaded IN LISTS ARG_THREADS)
    if(NOT threaded STREQUAL "ALL" AND NOT threaded IN_LIST names)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} has no ${threaded}.cpp to run on threads")
    endif()
  endforeach()

  foreach(name IN LISTS names)
    set(target ${folder}_${name})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    # tests/support: what the tests share.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE HALVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(TARGET halvex_key)
      target_compile_definitions(${target} PRIVATE HALVEX_MODULE_PATH="$<TARGET_FILE:halvex_key>")
      add_dependencies(${target} halvex_key)
    endif()
    # One label at most: gtest_discover_tests splits a list of them.
    set(properties)
    if("ALL" IN_LIST ARG_THREADS OR name IN_LIST ARG_THREADS)
      set(properties PROPERTIES LABELS threads)
      set_property(GLOBAL APPEND PROPERTY HALVEX_THREAD_TEST_TARGETS ${target})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${properties})
  endforeach()
endfunction()
