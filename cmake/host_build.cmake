# The host build: the packer, its tests, and the Windows build of this same
# tree as a sub-build whose launcher the packer copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# For the SHA-256 that pack --json reports and the build id of pack --cache.
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# For the digest of the entry stream that the launcher checks.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The packer finds the launcher here, as it does when installed.
set(FELDRO_KIT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/feldro-onefile)

# Defined before the sub-build, which is handed its value.
option(FELDRO_BUILD_TESTS "Build the tests" ON)
if(FELDRO_BUILD_TESTS)
  enable_testing()
  # Where the tests of this build keep what they make, outside the source
  # and build trees: one place per build, so that builds side by side do not
  # count each other's leftovers.
  string(SHA1 build_hash ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${build_hash} 0 8 build_hash)
  set(FELDRO_TEST_AREA /tmp/feldro-tests-${build_hash})
endif()

include(cmake/windows_sub_build.cmake)
include(cmake/layers.cmake)
add_subdirectory(packer)
add_dependencies(feldro_packer check_layers)
add_subdirectory(bench/host)
add_subdirectory(fuzz)
include(cmake/install.cmake)
include(cmake/release.cmake)

if(FELDRO_BUILD_TESTS)
  add_subdirectory(tests/attack)
  add_subdirectory(tests/host)
  # The Windows build's tests, which run under Wine, are part of this build's.
  file(WRITE ${CMAKE_BINARY_DIR}/windows_tests.cmake "subdirs(\"${FELDRO_WINDOWS_BINARY_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows_tests.cmake)
endif()
