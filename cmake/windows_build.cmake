# The Windows build: the launcher, the programs and tests that run under Wine,
# the example application. Every program links statically, so no DLL of the
# toolchain has to sit next to it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
if(NOT MSVC)
  add_link_options(-static)
  # The compiler's driver names the system's import libraries the programs
  # use; CMake's list of them before those, with a launcher program's own
  # entry point and link-time optimisation, crashes Debian 12's linker.
  set(CMAKE_C_STANDARD_LIBRARIES "")
  set(CMAKE_CXX_STANDARD_LIBRARIES "")
  # Object files carry no trace of where the sources or the build lie.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()

if(CMAKE_CROSSCOMPILING)
  include(cmake/wine.cmake)
endif()

include(cmake/launcher_link.cmake)
add_subdirectory(deps/zstd)
# The launcher's folders, one library each (launcher/CMakeLists.txt). An
# include that goes against their layers fails the build (cmake/layers.cmake).
set(layers text handles base paths threads attached child splash sweep cache launcher)
include(cmake/layers.cmake)
foreach(layer IN LISTS layers)
  add_subdirectory(${layer})
endforeach()
foreach(library feldro_text feldro_handles feldro_base feldro_paths feldro_threads feldro_attached feldro_child
                feldro_splash feldro_sweep feldro_cache feldro_launcher)
  add_dependencies(${library} check_layers)
endforeach()
# The closing threads take every file the extraction writes and flush each
# of a cache folder's: built as before, for speed and outside the link-time
# optimisation, for a first start of a cached program of 1,000 files was
# 0.08 to 0.10 s slower with them inside it, in each of three runs of
# bench/run-start-benchmark that had both builds side by side; the kit is
# no larger for it.
foreach(library feldro_text feldro_handles feldro_base feldro_paths feldro_attached feldro_child feldro_splash
                feldro_sweep feldro_cache feldro_launcher)
  feldro_launcher_code(${library})
endforeach()
add_subdirectory(packer)
add_subdirectory(examples/hello)

option(FELDRO_BUILD_TESTS "Build the Windows-side tests" ON)
if(FELDRO_BUILD_TESTS)
  enable_testing()
  add_subdirectory(deps/googletest)
  add_subdirectory(tests/windows)
endif()

add_subdirectory(bench/windows)
