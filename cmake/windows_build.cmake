# The Windows build: the launcher, the programs and tests that run under Wine,
# the example application. Every program links statically, so no DLL of the
# toolchain has to sit next to it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
if(NOT MSVC)
  add_link_options(-static)
  # Object files carry no trace of where the sources or the build lie.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

if(CMAKE_CROSSCOMPILING)
  include(cmake/wine.cmake)
endif()

include(cmake/launcher_link.cmake)
add_subdirectory(deps/zstd)
add_subdirectory(handles)
add_subdirectory(launcher)
add_subdirectory(packer)
add_subdirectory(examples/hello)

option(FELDRO_BUILD_TESTS "Build the Windows-side tests" ON)
if(FELDRO_BUILD_TESTS)
  enable_testing()
  add_subdirectory(deps/googletest)
  add_subdirectory(tests/windows)
endif()

add_subdirectory(bench/windows)
