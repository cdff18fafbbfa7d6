# Builds the fuzz target with clang in fuzz/ under this build
# (cmake/fuzz_build.cmake), whatever compiler the host build uses.
find_program(FELDRO_CLANGXX NAMES clang++ clang++-14)
find_program(FELDRO_CLANG NAMES clang clang-14)
if(NOT FELDRO_CLANGXX OR NOT FELDRO_CLANG)
  message(WARNING "clang not found: the fuzz target is not built (scripts/setup installs it)")
  return()
endif()
include(ExternalProject)
set(FELDRO_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz-build)
ExternalProject_Add(fuzz_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FELDRO_FUZZ_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_C_COMPILER=${FELDRO_CLANG}
    -DCMAKE_CXX_COMPILER=${FELDRO_CLANGXX}
    -DCMAKE_BUILD_TYPE=
    -DFELDRO_FUZZ_BUILD=ON
    -DFELDRO_WARNINGS_AS_ERRORS=${FELDRO_WARNINGS_AS_ERRORS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${FELDRO_FUZZ_BINARY_DIR}/bin/inspect_fuzzer ${FELDRO_FUZZ_BINARY_DIR}/bin/png_fuzzer
  USES_TERMINAL_BUILD ON)
