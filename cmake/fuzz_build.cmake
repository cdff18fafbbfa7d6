# The fuzz build: the packer library from its own source list
# (packer/CMakeLists.txt), compiled with clang's fuzzer and sanitizer
# instrumentation, and the fuzz target that reads with it. A sub-build of
# the host build (cmake/fuzz_sub_build.cmake), as the Windows side is.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_options(-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)
add_subdirectory(packer)
add_subdirectory(fuzz)
