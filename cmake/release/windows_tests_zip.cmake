# cmake -DFILES=... -DKIT=... -DSOURCE=... -DVERSION=... -DSTAGE=... -DOUTPUT=... -P windows_tests_zip.cmake
# The Windows-side tests for any Windows machine, from the list of programs
# the Windows build writes (tests/windows/kit):
#   feldro-onefile-VERSION-windows-tests/run-tests.cmd, run-benchmarks.cmd, README.txt
#   feldro-onefile-VERSION-windows-tests/bin/*_tests.exe, the programs they start (the Windows
#     packer among them), kit_runner.exe, native_benchmark.exe and the programs it times
#   feldro-onefile-VERSION-windows-tests/lib/feldro-onefile/launcher.exe
set(top feldro-onefile-${VERSION}-windows-tests)
file(STRINGS ${FILES} programs)
file(REMOVE_RECURSE ${STAGE})
file(INSTALL ${programs} DESTINATION ${STAGE}/${top}/bin)
file(INSTALL ${KIT} DESTINATION ${STAGE}/${top}/lib/feldro-onefile)
# With Windows' line ends, which cmd and Notepad expect.
foreach(text run-tests.cmd run-benchmarks.cmd README.txt)
  file(READ ${SOURCE}/tests/windows/kit/${text} content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${STAGE}/${top}/${text} "${content}")
endforeach()
file(REMOVE ${OUTPUT})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/${top}/*)
list(SORT files)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2026-01-01 00:00:00 UTC" ${files}
  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
