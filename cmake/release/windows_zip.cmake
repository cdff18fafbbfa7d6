# cmake -DPACKER=... -DKIT=... -DPACKAGE_FILES=a|b|c -DREADME=... -DVERSION=... -DSTAGE=... -DOUTPUT=...
#   -DSOURCE=... -DZSTD_LICENSE=... -DDOCS=a|b|c -DICON=... -DMAN_PAGE=... -DEXAMPLE=... -P windows_zip.cmake
# The Windows packer in a folder laid out as the installed Linux one:
#   feldro-onefile-VERSION/bin/feldro-onefile.exe
#   feldro-onefile-VERSION/lib/feldro-onefile/launcher.exe
#   feldro-onefile-VERSION/lib/cmake/FeldroOnefile/...
#   feldro-onefile-VERSION/README.md, LICENSE.txt, THIRD-PARTY-NOTICES.txt, NOTICES-FOR-PACKED-PROGRAMS.txt
#   feldro-onefile-VERSION/docs/*.md and docs/images, art/default-icon.png, man/feldro-onefile.1,
#   examples/hello/app (the tutorial's), examples/cmake-project (the CMake example's source)
set(top feldro-onefile-${VERSION})
string(REPLACE "|" ";" PACKAGE_FILES "${PACKAGE_FILES}")
file(REMOVE_RECURSE ${STAGE})
file(INSTALL ${PACKER} DESTINATION ${STAGE}/${top}/bin)
file(INSTALL ${KIT} DESTINATION ${STAGE}/${top}/lib/feldro-onefile)
file(INSTALL ${PACKAGE_FILES} DESTINATION ${STAGE}/${top}/lib/cmake/FeldroOnefile)
file(INSTALL ${README} DESTINATION ${STAGE}/${top})
configure_file(${SOURCE}/LICENSE ${STAGE}/${top}/LICENSE.txt COPYONLY)
string(REPLACE "|" ";" DOCS "${DOCS}")
file(INSTALL ${DOCS} DESTINATION ${STAGE}/${top}/docs)
file(INSTALL ${ICON} DESTINATION ${STAGE}/${top}/art)
file(INSTALL ${MAN_PAGE} DESTINATION ${STAGE}/${top}/man)
file(INSTALL ${EXAMPLE} DESTINATION ${STAGE}/${top}/examples/hello)
file(INSTALL ${SOURCE}/examples/cmake-project DESTINATION ${STAGE}/${top}/examples)
include(${SOURCE}/cmake/release/third_party_notices.cmake)
feldro_write_notices(${STAGE}/${top}/THIRD-PARTY-NOTICES.txt ${ZSTD_LICENSE})
feldro_write_packed_program_notices(${STAGE}/${top}/NOTICES-FOR-PACKED-PROGRAMS.txt ${ZSTD_LICENSE})
file(REMOVE ${OUTPUT})
# The files in the order of their names and with one time, whatever order
# the file system lists them in. (The archiver also keeps each file's access
# and change times, so two builds give zips that differ there.)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/${top}/*)
list(SORT files)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2026-01-01 00:00:00 UTC" ${files}
  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
