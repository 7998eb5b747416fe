# halvex_add_tests(LIBS lib...): one GoogleTest executable per *_test.cpp in the calling folder.
function(halvex_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(source IN LISTS test_sources)
    get_filename_component(name ${source} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      HALVEX_MODULE_PATH="$<TARGET_FILE:halvex_key>"
      HALVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(${target} halvex_key)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
