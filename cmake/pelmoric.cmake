# pel_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#
# A library folder holds include/<...>/*.hpp, src/*.cpp and tests/*_test.cpp. The sources are
# found by glob so that new modules need no edit here; re-run happens on the next build.
# The tests of the folder form one executable, <name>_tests, whose cases CTest lists.
function(pel_library name)
  cmake_parse_arguments(PEL "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${PEL_DEPS} PRIVATE ${PEL_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${PEL_DEPS})
  endif()
  pel_tests(${name} DEPS ${name} ${PEL_TEST_DEPS})
endfunction()

# pel_tests(<name> DEPS <targets>...): <name>_tests from tests/*_test.cpp of this folder.
function(pel_tests name)
  if(NOT PELMORIC_TESTS)
    return()
  endif()
  cmake_parse_arguments(PEL "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${PEL_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    PEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    PEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()

# pel_fuzz(<name> SOURCE <file> LIBS <targets>... [SEEDS <dir>...] [DICT <file>])
#
# A libFuzzer target, built only with -DPELMORIC_FUZZ=ON (clang). scripts/fuzz runs every one
# for a few seconds, starting from the seed folders (relative to this folder) when given, with
# the dictionary when given.
function(pel_fuzz name)
  if(NOT PELMORIC_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PEL "" "SOURCE;DICT" "LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${PEL_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${PEL_LIBS})
  set(line ${name})
  foreach(dir ${PEL_SEEDS})
    string(APPEND line " ${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  if(PEL_DICT)
    string(APPEND line " -dict=${CMAKE_CURRENT_SOURCE_DIR}/${PEL_DICT}")
  endif()
  set_property(GLOBAL APPEND PROPERTY PEL_FUZZ_TARGETS "${line}")
endfunction()
