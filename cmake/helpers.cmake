include(GoogleTest)

# Third-party headers that most units parse, precompiled once per library and once for all test
# programs (CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns it off). Only installed packages' headers go
# here, so a change to one of the project's own headers never rebuilds them.
set(ZAST_PCH_STD <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <thread> <utility> <vector>)
set(ZAST_PCH_BOOST <boost/signals2/signal.hpp> <boost/signals2/connection.hpp>
    <boost/date_time/posix_time/ptime.hpp>)
set(ZAST_PCH_TEST ${ZAST_PCH_STD} ${ZAST_PCH_BOOST} <gtest/gtest.h>)

# Test code (test programs, their support library, the test-only module) compiles at -Og in the
# RelWithDebInfo build, a third less compile time per unit than -O2; the library, the module and the
# benchmarks keep the build type's -O2.
set(ZAST_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)

option(ZAST_TEST_UNITY "Compile the units of each test program in batches" ON)
set(ZAST_TEST_UNITY_BATCH 8 CACHE STRING "Units per batch of a test program")

# A ccache launcher can only cache units that use a precompiled header with this sloppiness.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

# A test batch needs up to 2.5 GB to compile under the sanitizers, so at most one batch per 4 GB of
# the machine's memory compiles at a time.
cmake_host_system_information(RESULT ZAST_MEMORY_MIB QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR ZAST_TEST_BATCH_JOBS "${ZAST_MEMORY_MIB} / 4096")
if(ZAST_TEST_BATCH_JOBS LESS 1)
  set(ZAST_TEST_BATCH_JOBS 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zast_test_batches=${ZAST_TEST_BATCH_JOBS})

# zast_test_batches(<target>)
# A folder's test units share most of their headers: compiled in batches, the headers are parsed and
# their templates instantiated once per batch, not once per file. Each unit keeps its own names in
# `namespace ZAST_UNITY_ID`: a namespace of its own in a batch, unnamed otherwise.
function(zast_test_batches target)
  if(ZAST_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZAST_TEST_UNITY_BATCH}
                                               UNITY_BUILD_UNIQUE_ID ZAST_UNITY_ID JOB_POOL_COMPILE zast_test_batches)
  else()
    target_compile_definitions(${target} PRIVATE ZAST_UNITY_ID=)
  endif()
endfunction()

# zast_add_gtest(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program whose tests are discovered by ctest.
function(zast_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core/source ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ZAST_TEST_COMPILE_OPTIONS})
  zast_test_batches(${name})
  # The first test program over the framework precompiles the test headers, the others reuse them:
  # the framework's Boost definitions are part of their flags. Programs without the framework, or
  # with Qt (which adds -fPIC), have flags of their own and no precompiled headers.
  if(("zastcore" IN_LIST ARG_LIBS OR "zasttestsupport" IN_LIST ARG_LIBS) AND NOT ARG_LIBS MATCHES "Qt6::")
    get_property(pch_owner GLOBAL PROPERTY ZAST_GTEST_PCH_OWNER)
    if(pch_owner)
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
      target_precompile_headers(${name} PRIVATE ${ZAST_PCH_TEST})
      set_property(GLOBAL PROPERTY ZAST_GTEST_PCH_OWNER ${name})
    endif()
  endif()
  set(labels unit ${ARG_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# zast_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark program; built by default, never run by the tests.
function(zast_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core/source)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# zast_add_fuzz_target(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <folder>)
# A target source defines LLVMFuzzerTestOneInput. With ZAST_FUZZ (clang) it builds as the libFuzzer
# program <name>; otherwise as <name>_replay, which ctest runs over every file of the corpus folder.
function(zast_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZAST_FUZZ)
    set(target ${name})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address)
  else()
    set(target ${name}_replay)
    add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzzreplay.cpp)
    add_test(NAME ${target} COMMAND ${target} ${ARG_CORPUS})
    set_tests_properties(${target} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/core/source ${PROJECT_SOURCE_DIR}/tests)
endfunction()
