# Builds the Windows side of this tree with the mingw-w64 toolchain, in
# windows/ under this build, and copies the launcher to where the packer
# looks for it.
include(ExternalProject)

set(FELDRO_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(windows_launcher ${FELDRO_WINDOWS_BINARY_DIR}/bin/launcher.exe)
set(FELDRO_WINDOWS_PACKER ${FELDRO_WINDOWS_BINARY_DIR}/bin/feldro-onefile.exe)
ExternalProject_Add(windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FELDRO_WINDOWS_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DFELDRO_WARNINGS_AS_ERRORS=${FELDRO_WARNINGS_AS_ERRORS}
    -DFELDRO_BUILD_TESTS=${FELDRO_BUILD_TESTS}
    -DFELDRO_TEST_AREA=${FELDRO_TEST_AREA}
    -DFELDRO_LINK_SWAPPER=${CMAKE_BINARY_DIR}/bin/link_swapper
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${windows_launcher} ${FELDRO_WINDOWS_PACKER}
  USES_TERMINAL_BUILD ON)

set(kit_files ${FELDRO_KIT_DIRECTORY}/launcher.exe)
add_custom_command(OUTPUT ${kit_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FELDRO_KIT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy ${windows_launcher} ${FELDRO_KIT_DIRECTORY}
  DEPENDS ${windows_launcher} windows_build
  COMMENT "Copying the launcher for the packer")
add_custom_target(launcher_kit ALL DEPENDS ${kit_files})
