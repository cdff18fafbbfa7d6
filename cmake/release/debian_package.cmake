# cmake -DBUILD=... -DSOURCE=... -DVERSION=... -DSTAGE=... -DOUTPUT=... -P debian_package.cmake
# The host build installed under /usr in STAGE, its control file, and the
# package built from it with dpkg-deb. The libraries it needs are read off
# the packer by dpkg-shlibdeps.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}/usr
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL ${SOURCE}/README.md DESTINATION ${STAGE}/usr/share/doc/feldro-onefile)

# dpkg-shlibdeps wants a source package's control file to stand beside it.
set(scratch ${STAGE}-shlibdeps)
file(REMOVE_RECURSE ${scratch})
file(WRITE ${scratch}/debian/control "Source: feldro-onefile\n\nPackage: feldro-onefile\nArchitecture: amd64\n")
execute_process(COMMAND dpkg-shlibdeps -O ${STAGE}/usr/bin/feldro-onefile
  WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE substitution OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${scratch})
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${substitution}")

file(GLOB_RECURSE installed LIST_DIRECTORIES false ${STAGE}/usr/*)
set(installed_bytes 0)
foreach(file IN LISTS installed)
  file(SIZE ${file} size)
  math(EXPR installed_bytes "${installed_bytes} + ${size}")
endforeach()
math(EXPR installed_kibibytes "(${installed_bytes} + 1023) / 1024")

file(WRITE ${STAGE}/DEBIAN/control
"Package: feldro-onefile
Version: ${VERSION}
Architecture: amd64
Maintainer: feldro-onefile developers <feldro-onefile@users.noreply.invalid>
Installed-Size: ${installed_kibibytes}
Depends: ${depends}
Suggests: wine, mingw-w64
Section: devel
Priority: optional
Homepage: https://feldro-onefile.invalid/
Description: turns a Windows application into one executable file
 feldro-onefile packs a Windows program and the files beside it into one
 64-bit Windows executable, which unpacks them into a private folder, runs
 the program and removes the folder again. It needs no compiler: the
 launcher is prebuilt and installed with it, with a CMake package for
 projects that build their Windows program with CMake.
")
# Every time in the package is this one (dpkg-deb clamps to it), so that the
# same build gives the same package.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1767225600
    dpkg-deb --root-owner-group -Zxz --build ${STAGE} ${OUTPUT}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
