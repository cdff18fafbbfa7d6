# cmake -DBUILD=... -DSOURCE=... -DVERSION=... -DSTAGE=... -DOUTPUT=... -DZSTD_LICENSE=...
#   -DDOCS=a|b|c -DMAN_PAGE=... -P debian_package.cmake
# The host build installed under /usr in STAGE, its control file, and the
# package built from it with dpkg-deb. The libraries it needs are read off
# the packer by dpkg-shlibdeps.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}/usr
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(doc ${STAGE}/usr/share/doc/feldro-onefile)
file(INSTALL ${SOURCE}/README.md DESTINATION ${doc})
# The README's links into docs/ hold beside it.
string(REPLACE "|" ";" DOCS "${DOCS}")
file(INSTALL ${DOCS} DESTINATION ${doc}/docs)
file(MAKE_DIRECTORY ${STAGE}/usr/share/man/man1)
execute_process(COMMAND gzip -9nc ${MAN_PAGE} OUTPUT_FILE ${STAGE}/usr/share/man/man1/feldro-onefile.1.gz
  COMMAND_ERROR_IS_FATAL ANY)
include(${SOURCE}/cmake/release/third_party_notices.cmake)
feldro_write_notices(${doc}/THIRD-PARTY-NOTICES.txt ${ZSTD_LICENSE})
feldro_write_packed_program_notices(${doc}/NOTICES-FOR-PACKED-PROGRAMS.txt ${ZSTD_LICENSE})
# The machine-readable copyright file Debian asks for; the full texts are
# the notices'.
file(READ ${SOURCE}/LICENSE zlib)
string(REGEX REPLACE "\n\n" "\n .\n" zlib_paragraphs "${zlib}")
string(REGEX REPLACE "\n([^ ])" "\n \\1" zlib_text "${zlib_paragraphs}")
file(WRITE ${doc}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: feldro-onefile

Files: *
Copyright: 2026 The feldro-onefile developers
License: Zlib

Files: usr/lib/feldro-onefile/launcher.exe
Copyright: 2026 The feldro-onefile developers; zstd's authors; the mingw-w64 project; the Free Software Foundation
License: Zlib and BSD-3-clause and ZPL-2.1 and GPL-3+ with GCC-exception
Comment: the launcher links zstd's decoder, the mingw-w64 runtime and
 libgcc statically; every program packed with it carries them. The full
 texts are in /usr/share/doc/feldro-onefile/THIRD-PARTY-NOTICES.txt; the
 notices a packed program must carry are in
 /usr/share/doc/feldro-onefile/NOTICES-FOR-PACKED-PROGRAMS.txt.

Files: usr/bin/feldro-onefile
Copyright: 2026 The feldro-onefile developers; Sean Barrett (stb_image)
License: Zlib and Expat
Comment: the packer holds stb_image, which decodes the PNG of --splash;
 stb_image is in the public domain or under the Expat licence, and taken
 here under the latter.

License: Zlib
 ${zlib_text}
License: BSD-3-clause
 See /usr/share/doc/feldro-onefile/THIRD-PARTY-NOTICES.txt, text 1.

License: ZPL-2.1
 See /usr/share/doc/feldro-onefile/THIRD-PARTY-NOTICES.txt, text 2.

License: GPL-3+ with GCC-exception
 See /usr/share/doc/feldro-onefile/THIRD-PARTY-NOTICES.txt, text 3, and
 /usr/share/common-licenses/GPL-3.

License: Expat
 See /usr/share/doc/feldro-onefile/THIRD-PARTY-NOTICES.txt, text 4.
")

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
