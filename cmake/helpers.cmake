include(GoogleTest)

# zast_add_gtest(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program whose tests are discovered by ctest.
function(zast_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core/source ${PROJECT_SOURCE_DIR}/tests)
  # Line tables are enough for a test's backtraces; full debug information costs a unit a third more time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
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
