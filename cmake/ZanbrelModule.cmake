# Helpers shared by every module's CMakeLists.txt.
#
#   zanbrel_module(NAME [DEPS target...] [PRIVATE_DEPS target...])
#     A static library from NAME/src/**/*.cpp, target `zanbrel_NAME`, alias `zanbrel::NAME`.
#     Includes are written from the repository root: #include "kit/src/error.hpp".
#   zanbrel_module_tests(NAME [DEPS target...] [ENVIRONMENT VAR=value...])
#     One GoogleTest executable from NAME/tests/*_test.cpp, registered with CTest.
#   zanbrel_module_benchmarks(NAME [DEPS target...])
#     One Google Benchmark executable per NAME/bench/*.cpp (not run by CTest).

function(zanbrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/src/*.cpp")
  add_library(zanbrel_${name} STATIC ${sources})
  add_library(zanbrel::${name} ALIAS zanbrel_${name})
  target_include_directories(zanbrel_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(zanbrel_${name} PUBLIC fmt::fmt Threads::Threads ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(zanbrel_module_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/tests/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE zanbrel::${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    ZANBREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZANBREL_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  include(GoogleTest)
  set(properties LABELS ${name})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

function(zanbrel_module_benchmarks name)
  if(NOT ZANBREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/bench/*.cpp")
  foreach(source IN LISTS sources)
    get_filename_component(stem "${source}" NAME_WE)
    add_executable(${name}_${stem} ${source})
    target_link_libraries(${name}_${stem} PRIVATE zanbrel::${name} ${ARG_DEPS} benchmark::benchmark)
  endforeach()
endfunction()
