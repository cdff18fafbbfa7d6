# What `cmake --install` puts in place: the packer, the launcher kit it
# copies (bin/../lib/feldro-onefile, where it looks), the default icon, the
# example application and the CMake package.
include(CMakePackageConfigHelpers)
install(TARGETS feldro-onefile RUNTIME DESTINATION bin)
install(FILES ${FELDRO_KIT_DIRECTORY}/launcher.exe DESTINATION lib/feldro-onefile)
install(FILES art/default-icon.png DESTINATION share/feldro-onefile/art)
# The example application the README's tutorial packs, as the Windows build
# made it.
install(DIRECTORY ${FELDRO_WINDOWS_BINARY_DIR}/examples/hello/app DESTINATION share/feldro-onefile/examples/hello)
# The CMake example, as source for users to copy and build.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/cmake-project DESTINATION share/feldro-onefile/examples)
set(package_directory lib/cmake/FeldroOnefile)
# The packer runs on the build machine whatever the project targets.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/FeldroOnefileConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES cmake/package/FeldroOnefileConfig.cmake ${CMAKE_BINARY_DIR}/FeldroOnefileConfigVersion.cmake
  cmake/mingw-w64-x86_64.cmake DESTINATION ${package_directory})
