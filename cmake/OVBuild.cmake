# Shared build helpers. Every source folder uses these three functions:
#
#   ov_library(<lib> SOURCES a.cpp ... [DEPS lib ...])
#       Adds sources to one of the house libraries (ov_platform, ov_kx,
#       ov_geometry, ov_mechanics, ov_app, ov_graphics_engine). The first
#       folder that names a library creates it; later folders add to it.
#       DEPS are linked PUBLIC (other house libraries or system targets).
#
#   ov_test(<name> SOURCES t.cpp ... DEPS lib ... [LABELS label ...])
#       One GoogleTest executable per source folder; LABELS mark its tests
#       for ctest -L (xvfb: tests that start their own X server). The test sees
#       OV_TEST_DATA_DIR (this folder's tests/data), OV_SOURCE_DIR (the
#       repository root) and OV_BUNDLE_DIR (the staged bundle tree).
#
#   ov_program(<target> DEST <bundle-subfolder> SOURCES ... DEPS ...)
#       An executable staged into build/bundle/<DEST> and installed to
#       <prefix>/<DEST>.
#
#   ov_benchmark(<name> SOURCES ... DEPS ...)
#       A Google Benchmark program, built only with -DOV_BUILD_BENCH=ON.

set(OV_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")

# Every test program runs with a home of its own (platform/system/testing/
# TestMain.cpp). In the default build its main also starts it again with the
# home guard preloaded (into the programs it starts too), so that a test
# reaching into the home of the user who runs the suite fails; the sanitizer
# runtimes must come first in a process and take no preloaded library.
if(OV_BUILD_TESTS)
  add_library(ov_test_main STATIC "${PROJECT_SOURCE_DIR}/platform/system/testing/TestMain.cpp")
  target_compile_options(ov_test_main PRIVATE ${OV_WARNINGS})
  target_link_libraries(ov_test_main PUBLIC GTest::gtest GTest::gmock)
  target_compile_definitions(ov_test_main PRIVATE
    OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OV_BUNDLE_DIR="${OV_BUNDLE_DIR}")
  if(NOT OV_SANITIZE AND NOT OV_TSAN)
    add_library(ov_home_guard SHARED "${PROJECT_SOURCE_DIR}/platform/system/testing/HomeGuard.c")
    target_compile_options(ov_home_guard PRIVATE ${OV_WARNINGS})
    target_link_libraries(ov_home_guard PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(ov_home_guard PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testing")
    target_compile_definitions(ov_test_main PRIVATE
      OV_HOME_GUARD="${CMAKE_BINARY_DIR}/testing/libov_home_guard.so")
  endif()
endif()

function(ov_library lib)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET ${lib})
    add_library(${lib} STATIC)
    target_include_directories(${lib} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${lib} PRIVATE ${OV_WARNINGS})
    set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_sources(${lib} PRIVATE ${A_SOURCES})
  if(A_DEPS)
    target_link_libraries(${lib} PUBLIC ${A_DEPS})
  endif()
endfunction()

function(ov_test name)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${OV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ov_test_main Threads::Threads)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE
    OV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OV_BUNDLE_DIR="${OV_BUNDLE_DIR}")
  # Tests that run staged programs need the bundle in place first.
  add_dependencies(${name} ov_bundle)
  if(TARGET ov_home_guard)
    add_dependencies(${name} ov_home_guard)
  endif()
  set(_ov_labels)
  if(A_LABELS)
    set(_ov_labels LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "OV_BUNDLE_DIR=${OV_BUNDLE_DIR}" ${_ov_labels})
endfunction()

function(ov_program target)
  cmake_parse_arguments(A "" "DEST" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${OV_WARNINGS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${OV_BUNDLE_DIR}/${A_DEST}")
  install(TARGETS ${target} RUNTIME DESTINATION "${A_DEST}")
  add_dependencies(ov_bundle ${target})
endfunction()

function(ov_benchmark name)
  if(NOT OV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    OV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    OV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# Adds a folder when it has a CMakeLists.txt; folders arrive one by one.
# For a folder not there yet, the configure step watches its nearest
# existing parent, so an existing build tree picks the folder up when it
# appears.
macro(ov_add_folders)
  foreach(dir ${ARGN})
    if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    else()
      set(_ov_watch "${PROJECT_SOURCE_DIR}/${dir}")
      while(NOT IS_DIRECTORY "${_ov_watch}")
        get_filename_component(_ov_watch "${_ov_watch}" DIRECTORY)
      endwhile()
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ov_watch}")
    endif()
  endforeach()
endmacro()
