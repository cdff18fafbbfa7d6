# The release files, made by the target `release` (and with every build, so
# that the tests can unpack them):
#   release/feldro-onefile_VERSION_amd64.deb            the Linux packer, as installed under /usr
#   release/feldro-onefile-VERSION-windows-x64.zip      the Windows packer, in a folder of its own
#   release/feldro-onefile-VERSION-windows-tests.zip    the Windows-side tests, for a Windows machine
#                                                       (in a build with its tests)
# Each holds its packer, the kit (lib/feldro-onefile/launcher.exe beside
# bin) and the CMake package (lib/cmake/FeldroOnefile).
set(FELDRO_RELEASE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(FELDRO_DEBIAN_PACKAGE ${FELDRO_RELEASE_DIRECTORY}/feldro-onefile_${PROJECT_VERSION}_amd64.deb)
set(FELDRO_WINDOWS_ZIP ${FELDRO_RELEASE_DIRECTORY}/feldro-onefile-${PROJECT_VERSION}-windows-x64.zip)
# zstd's licence, from the source package the Windows build compiled.
set(zstd_license_glob ${CMAKE_BINARY_DIR}/windows/_deps/zstd-debian/*/LICENSE)
set(release_inputs ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/release/third_party_notices.cmake)
# What both packages carry beside the programs: the docs, the default icon
# the tutorial names, and the manual page.
file(GLOB release_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
# The pictures the docs show, a folder copied whole.
file(GLOB release_doc_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/images/*.png)
set(release_icon ${PROJECT_SOURCE_DIR}/art/default-icon.png)
# The CMake example's source, which both packages hold.
file(GLOB_RECURSE release_example CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/cmake-project/*)
set(FELDRO_MAN_PAGE ${FELDRO_RELEASE_DIRECTORY}/feldro-onefile.1)
add_custom_command(OUTPUT ${FELDRO_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DPACKER=$<TARGET_FILE:feldro-onefile> -DVERSION=${PROJECT_VERSION}
    -DOUTPUT=${FELDRO_MAN_PAGE} -P ${PROJECT_SOURCE_DIR}/cmake/release/man_page.cmake
  DEPENDS feldro-onefile ${PROJECT_SOURCE_DIR}/cmake/release/man_page.cmake
  COMMENT "Making the manual page from the help texts"
  VERBATIM)
string(REPLACE ";" "|" release_doc_list "${release_docs};${PROJECT_SOURCE_DIR}/docs/images")
list(APPEND release_inputs ${release_docs} ${release_doc_images} ${release_icon} ${FELDRO_MAN_PAGE} ${release_example})
set(package_files
  ${PROJECT_SOURCE_DIR}/cmake/package/FeldroOnefileConfig.cmake
  ${CMAKE_BINARY_DIR}/FeldroOnefileConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)

add_custom_command(OUTPUT ${FELDRO_DEBIAN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
    -DVERSION=${PROJECT_VERSION} -DSTAGE=${FELDRO_RELEASE_DIRECTORY}/debian -DOUTPUT=${FELDRO_DEBIAN_PACKAGE}
    -DZSTD_LICENSE=${zstd_license_glob} -DDOCS=${release_doc_list} -DMAN_PAGE=${FELDRO_MAN_PAGE}
    -P ${PROJECT_SOURCE_DIR}/cmake/release/debian_package.cmake
  DEPENDS feldro-onefile launcher_kit ${FELDRO_KIT_DIRECTORY}/launcher.exe ${package_files} ${release_inputs}
    ${PROJECT_SOURCE_DIR}/cmake/release/debian_package.cmake ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Making the Debian package ${FELDRO_DEBIAN_PACKAGE}"
  VERBATIM)

# A list on a command line would become several arguments.
string(REPLACE ";" "|" package_file_list "${package_files}")
add_custom_command(OUTPUT ${FELDRO_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -DPACKER=${FELDRO_WINDOWS_PACKER} -DKIT=${FELDRO_KIT_DIRECTORY}/launcher.exe
    -DPACKAGE_FILES=${package_file_list} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DVERSION=${PROJECT_VERSION}
    -DSTAGE=${FELDRO_RELEASE_DIRECTORY}/windows -DOUTPUT=${FELDRO_WINDOWS_ZIP}
    -DSOURCE=${PROJECT_SOURCE_DIR} -DZSTD_LICENSE=${zstd_license_glob} -DDOCS=${release_doc_list}
    -DICON=${release_icon} -DMAN_PAGE=${FELDRO_MAN_PAGE} -DEXAMPLE=${FELDRO_WINDOWS_BINARY_DIR}/examples/hello/app
    -P ${PROJECT_SOURCE_DIR}/cmake/release/windows_zip.cmake
  DEPENDS windows_build ${FELDRO_WINDOWS_PACKER} launcher_kit ${FELDRO_KIT_DIRECTORY}/launcher.exe ${package_files}
    ${release_inputs} ${PROJECT_SOURCE_DIR}/cmake/release/windows_zip.cmake ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Making the Windows zip ${FELDRO_WINDOWS_ZIP}"
  VERBATIM)

add_custom_target(release ALL DEPENDS ${FELDRO_DEBIAN_PACKAGE} ${FELDRO_WINDOWS_ZIP})

if(FELDRO_BUILD_TESTS)
  set(FELDRO_WINDOWS_TESTS_ZIP ${FELDRO_RELEASE_DIRECTORY}/feldro-onefile-${PROJECT_VERSION}-windows-tests.zip)
  # Made at every build: which test programs changed only the Windows
  # build knows.
  add_custom_target(windows_tests_zip
    COMMAND ${CMAKE_COMMAND} -DFILES=${FELDRO_WINDOWS_BINARY_DIR}/test-kit-files.txt
      -DKIT=${FELDRO_KIT_DIRECTORY}/launcher.exe -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
      -DSTAGE=${FELDRO_RELEASE_DIRECTORY}/windows-tests -DOUTPUT=${FELDRO_WINDOWS_TESTS_ZIP}
      -P ${PROJECT_SOURCE_DIR}/cmake/release/windows_tests_zip.cmake
    BYPRODUCTS ${FELDRO_WINDOWS_TESTS_ZIP}
    DEPENDS windows_build launcher_kit
    COMMENT "Making the Windows test kit ${FELDRO_WINDOWS_TESTS_ZIP}"
    VERBATIM)
  add_dependencies(release windows_tests_zip)
endif()
