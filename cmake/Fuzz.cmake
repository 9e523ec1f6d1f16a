# Fuzz targets: one program per parser of untrusted input, each built from
# tests/fuzz/fuzz_<name>.cpp, which defines LLVMFuzzerTestOneInput.
#
# TEVRO_FUZZ_ENGINE chooses what drives them:
#   libfuzzer  clang's libFuzzer (the compiler must be clang with its
#              fuzzer runtime); configuring fails when it is not usable;
#   driver     the plain corpus driver (tests/fuzz/CorpusDriver.cpp), which
#              feeds each corpus file once; works with any compiler;
#   auto       libfuzzer when the compiler can link it, else driver.
# Either way the test pass replays every target's corpus
# (tests/fuzz/corpus/<name>/) once; a target without a corpus stops the
# configuration, so no target can drop out of the test pass unseen.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(TEVRO_FUZZ_ENGINE "auto" CACHE STRING "What drives the fuzz targets: auto, libfuzzer or driver")
set_property(CACHE TEVRO_FUZZ_ENGINE PROPERTY STRINGS auto libfuzzer driver)
if(NOT TEVRO_FUZZ_ENGINE MATCHES "^(auto|libfuzzer|driver)$")
  message(FATAL_ERROR "TEVRO_FUZZ_ENGINE: \"${TEVRO_FUZZ_ENGINE}\" is none of auto, libfuzzer, driver")
endif()

set(TEVRO_FUZZ_LIBFUZZER_USABLE OFF)
if(NOT TEVRO_FUZZ_ENGINE STREQUAL "driver" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] TEVRO_FUZZ_LIBFUZZER_LINKS)
  cmake_pop_check_state()
  set(TEVRO_FUZZ_LIBFUZZER_USABLE ${TEVRO_FUZZ_LIBFUZZER_LINKS})
endif()

if(TEVRO_FUZZ_ENGINE STREQUAL "libfuzzer" AND NOT TEVRO_FUZZ_LIBFUZZER_USABLE)
  message(FATAL_ERROR "TEVRO_FUZZ_ENGINE=libfuzzer needs clang with its fuzzer runtime "
                      "(the compiler is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER})")
endif()
if(TEVRO_FUZZ_ENGINE STREQUAL "driver" OR NOT TEVRO_FUZZ_LIBFUZZER_USABLE)
  set(TEVRO_FUZZ_USED_ENGINE driver)
else()
  set(TEVRO_FUZZ_USED_ENGINE libfuzzer)
  # The parsers the targets reach carry libFuzzer's coverage counters.
  foreach(_layer log process inspection translations installation wizard console_run)
    target_compile_options(tevro_${_layer} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endif()
message(STATUS "Fuzz targets: ${TEVRO_FUZZ_USED_ENGINE}")

set(TEVRO_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
add_library(tevro_fuzz_driver OBJECT ${TEVRO_FUZZ_DIR}/CorpusDriver.cpp)

# tevro_fuzz_program(<program> <source>... [LIBRARIES <lib>...]): one fuzz
# program, linked to libFuzzer or to the plain driver.
function(tevro_fuzz_program program)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  add_executable(${program} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${program} PRIVATE ${TEVRO_FUZZ_DIR})
  target_link_libraries(${program} PRIVATE ${ARG_LIBRARIES} tevro_warnings)
  if(TEVRO_FUZZ_USED_ENGINE STREQUAL "libfuzzer")
    target_compile_options(${program} PRIVATE -fsanitize=fuzzer)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${program} PRIVATE tevro_fuzz_driver)
  endif()
endfunction()

# tevro_fuzz_target(<name>): fuzz_<name> from fuzz_<name>.cpp against the
# product's code, and its corpus replay fuzz_corpus_<name> in the test pass.
function(tevro_fuzz_target name)
  set(corpus ${TEVRO_FUZZ_DIR}/corpus/${name})
  file(GLOB inputs ${corpus}/*)
  if(NOT inputs)
    message(FATAL_ERROR "Fuzz target ${name}: its corpus ${corpus} is missing or empty")
  endif()
  tevro_fuzz_program(fuzz_${name} ${TEVRO_FUZZ_DIR}/fuzz_${name}.cpp LIBRARIES tevro_core)
  if(TEVRO_FUZZ_USED_ENGINE STREQUAL "libfuzzer")
    # -runs=0: every corpus input once, no mutation, nothing written.
    add_test(NAME fuzz_corpus_${name} COMMAND fuzz_${name} -runs=0 ${corpus})
  else()
    add_test(NAME fuzz_corpus_${name} COMMAND fuzz_${name} ${corpus})
  endif()
  set_tests_properties(fuzz_corpus_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY TEVRO_FUZZ_TARGETS ${name})
endfunction()
