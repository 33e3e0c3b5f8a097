# Helpers shared by every module's CMakeLists.txt.
#
#   zanbrel_library(NAME SOURCES file... [DEPS target...] [PRIVATE_DEPS target...])
#     A static library from the given sources, target `zanbrel_NAME`, alias `zanbrel::NAME`.
#     Includes are written from the repository root: #include "kit/src/error.hpp".
#   zanbrel_forbid_includes(PATTERN file...)
#     Fails the configure when one of the files (and the header beside each source) has an
#     #include line whose path matches the regular expression PATTERN: how a GPU-free library
#     keeps GPU code out.
#   zanbrel_module(NAME [DEPS target...] [PRIVATE_DEPS target...] [EXCLUDE file...])
#     zanbrel_library(NAME) from NAME/src/**/*.cpp, less the EXCLUDE files (which another library
#     of the same folder builds).
#   zanbrel_module_tests(NAME [LIBRARY name] [DEPS target...] [GPU_TESTS file...]
#                        [EXCLUDE file...] [ENVIRONMENT VAR=value...])
#     GoogleTest executables from NAME/tests/*_test.cpp less EXCLUDE, linked to zanbrel::LIBRARY
#     (default NAME), registered with CTest under the label NAME. The GPU_TESTS files (names in NAME/tests, or ALL) need a GPU adapter: they build into
#     NAME_gpu_tests, link the GPU test support and also carry the label `gpu`, so that
#     `ctest -LE gpu` is a quick run without one. The other files build into NAME_tests.
#   zanbrel_module_benchmarks(NAME [LIBRARY name] [DEPS target...])
#     One Google Benchmark executable per NAME/bench/*.cpp (not run by CTest).
#
# Build cost: the node runs of a library (its src/nodes/FOLDER/ sources) and the test files of a
# test executable are many files over the same heavy headers, so they compile in unity batches
# (zanbrel_unity_batches). cmake/unity_batches.py chooses the batches from what each file declares
# at namespace scope, so no two files of a batch declare the same name; a file it cannot batch
# (one that defines a macro) compiles on its own.
# No precompiled headers: with GCC 12 a header precompiled with the standard library loses the
# system-header status of its code, so -Warray-bounds false positives inside inlined
# std::string code (e.g. std::string(dir) + "/file") surface in user code and fail the build
# under -Werror. Measured on a sample of 32 sources, precompiling the standard library, fmt,
# GoogleTest and the error header saved only 8% of their compile time: most of it goes to the
# engine's own headers.

set(ZANBREL_UNITY_BATCH_SIZE 8 CACHE STRING "Node-run sources compiled together in one unity batch")
# A batch of 8 GPU test files compiles in up to 1.1 GB (a single file in up to 0.7 GB); batches of
# 4 or 6 take 0.9 and 1.05 GB and save less compile time.
set(ZANBREL_UNITY_TEST_BATCH_SIZE 8 CACHE STRING "Test sources compiled together in one unity batch")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Compiles the sources after OVERLOADS of `target` in unity batches of at most `size` files, named
# `group`_0, `group`_1, ...; the functions named in OVERLOADS may have a definition in each file
# of a batch (unity_batches.py). Sources marked SKIP_UNITY_BUILD_INCLUSION, and those the batching
# leaves out, compile on their own, as do the target's other sources. The batches depend on the
# files' contents, so editing one of them re-runs CMake (a few seconds) before the build.
function(zanbrel_unity_batches target group size)
  cmake_parse_arguments(ARG "" "" "OVERLOADS" ${ARGN})
  set(sources "")
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND sources ${source})
    endif()
  endforeach()
  list(LENGTH sources count)
  if(count LESS 2 OR size LESS 2)
    return()
  endif()
  set(script "${CMAKE_SOURCE_DIR}/cmake/unity_batches.py")
  list(JOIN ARG_OVERLOADS "," overloads)
  # -I -S: the script needs only the standard library, and starts in a third of the time.
  execute_process(COMMAND "${Python3_EXECUTABLE}" -I -S "${script}" "--root=${CMAKE_SOURCE_DIR}"
                          "--overloads=${overloads}" ${size} ${sources}
                  OUTPUT_VARIABLE batches RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${script} failed for ${target}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}" ${sources})
  # One line per batch, its files separated by '|'.
  string(REGEX MATCHALL "[^\n]+" lines "${batches}")
  set(index 0)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" files "${line}")
    set_property(SOURCE ${files} PROPERTY UNITY_GROUP "${group}_${index}")
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The run files of `target` (MODULE/src/nodes/FOLDER/FILE.cpp, where the catalogue places them)
# in unity batches: each defines its kind's overload of `run`, which the generated node_runs.hpp
# declares for all of them. The run table and helpers directly in src/nodes/ compile on their own
# (node_run.cpp's coroutine holds a type of its anonymous namespace, which GCC rejects outside
# the main file).
function(zanbrel_unity_node_runs target)
  get_target_property(runs ${target} SOURCES)
  list(FILTER runs INCLUDE REGEX "/src/nodes/[^/]+/[^/]+\\.cpp$")
  zanbrel_unity_batches(${target} node_runs ${ZANBREL_UNITY_BATCH_SIZE} ${runs} OVERLOADS run)
endfunction()

function(zanbrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(zanbrel_${name} STATIC ${ARG_SOURCES})
  add_library(zanbrel::${name} ALIAS zanbrel_${name})
  target_include_directories(zanbrel_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(zanbrel_${name} PUBLIC fmt::fmt Threads::Threads ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zanbrel_unity_node_runs(zanbrel_${name})
endfunction()

function(zanbrel_forbid_includes pattern)
  foreach(file IN LISTS ARGN)
    string(REGEX REPLACE "\\.cpp$" ".hpp" header "${file}")
    foreach(path IN ITEMS "${file}" "${header}")
      if(NOT EXISTS "${path}")
        continue()
      endif()
      file(STRINGS "${path}" found REGEX "^#include \"(${pattern})")
      if(found)
        message(FATAL_ERROR "${path} belongs to a library without the GPU but has ${found}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(zanbrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/src/*.cpp")
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  zanbrel_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
endfunction()

# One test executable and its CTest registration.
function(zanbrel_test_executable target library sources label environment)
  add_executable(${target} ${sources})
  zanbrel_unity_batches(${target} tests ${ZANBREL_UNITY_TEST_BATCH_SIZE} ${sources})
  target_link_libraries(${target} PRIVATE zanbrel::${library} ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ZANBREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZANBREL_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  include(GoogleTest)
  set(properties "")
  if(label)
    list(APPEND properties LABELS ${label})
  endif()
  if(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

function(zanbrel_module_tests name)
  cmake_parse_arguments(ARG "" "LIBRARY" "DEPS;GPU_TESTS;EXCLUDE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${name})
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/${name}/tests")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${dir}/${file}")
  endforeach()
  set(gpu_sources "")
  if(ARG_GPU_TESTS STREQUAL "ALL")
    set(gpu_sources ${sources})
  else()
    foreach(file IN LISTS ARG_GPU_TESTS)
      if(NOT EXISTS "${dir}/${file}")
        message(WARNING "${name}: GPU test ${file} does not exist (remove it from GPU_TESTS)")
        continue()
      endif()
      list(APPEND gpu_sources "${dir}/${file}")
    endforeach()
  endif()
  # The discovered tests take one label each (gtest_discover_tests flattens a list of them), so
  # the module's label comes from the folder.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${name})
  set(cpu_sources ${sources})
  if(gpu_sources)
    list(REMOVE_ITEM cpu_sources ${gpu_sources})
  endif()
  if(cpu_sources)
    zanbrel_test_executable(${name}_tests ${ARG_LIBRARY} "${cpu_sources}" "" "${ARG_ENVIRONMENT}"
                            zanbrel::test_support ${ARG_DEPS})
  endif()
  if(gpu_sources)
    # A module whose tests all need the GPU keeps the one executable name.
    set(target ${name}_gpu_tests)
    if(NOT cpu_sources)
      set(target ${name}_tests)
    endif()
    zanbrel_test_executable(${target} ${ARG_LIBRARY} "${gpu_sources}" gpu "${ARG_ENVIRONMENT}"
                            zanbrel::test_support_gpu ${ARG_DEPS})
  endif()
endfunction()

function(zanbrel_module_benchmarks name)
  if(NOT ZANBREL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LIBRARY" "DEPS" ${ARGN})
  if(NOT ARG_LIBRARY)
    set(ARG_LIBRARY ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/bench/*.cpp")
  foreach(source IN LISTS sources)
    get_filename_component(stem "${source}" NAME_WE)
    add_executable(${name}_${stem} ${source})
    target_link_libraries(${name}_${stem} PRIVATE zanbrel::${ARG_LIBRARY} ${ARG_DEPS} benchmark::benchmark)
  endforeach()
endfunction()
