# feldro_write_notices(OUTPUT ZSTD_LICENSE_GLOB): what the shipped programs carry
# of others' code, with the licence texts, taken from the sources and from
# the Debian packages the build used. What each program links was read off
# its linker map: the launcher kit takes zstd's decoder, the mingw-w64
# runtime's import library of msvcrt (libmsvcrt, with a helper of its own)
# and two members of libgcc; the Windows packer zstd with
# its threads, the mingw-w64 runtime, winpthreads, libstdc++, libgcc and
# libgcc_eh; the Linux packer links Debian's shared libraries, which the
# package manager installs with their own copyright files.
set(mingw_copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright)
set(gcc_copyright /usr/share/doc/gcc-mingw-w64-base/copyright)
set(gpl3 /usr/share/common-licenses/GPL-3)
set(stb_copyright /usr/share/doc/libstb-dev/copyright)

function(feldro_write_notices output zstd_license_glob)
  file(GLOB zstd_license ${zstd_license_glob})
  list(LENGTH zstd_license found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "third-party notices: no single zstd licence at ${zstd_license_glob}")
  endif()
  foreach(input IN ITEMS ${zstd_license} ${mingw_copyright} ${gcc_copyright} ${gpl3} ${stb_copyright})
    if(NOT EXISTS ${input})
      message(FATAL_ERROR "third-party notices: ${input} is missing")
    endif()
  endforeach()
  file(READ ${zstd_license} zstd)
  file(READ ${mingw_copyright} mingw)
  file(READ ${gcc_copyright} gcc)
  file(READ ${gpl3} gpl)
  file(READ ${stb_copyright} stb)
  string(FIND "${gcc}" "GCC RUNTIME LIBRARY EXCEPTION" exception_at)
  string(SUBSTRING "${gcc}" ${exception_at} -1 exception)
  file(WRITE ${output} "Third-party notices of feldro-onefile

feldro-onefile itself is released under the zlib licence (LICENSE). Its
programs carry the code of others, under these licences:

lib/feldro-onefile/launcher.exe, and so every program packed with it:
  - zstd (its decoder), BSD licence: text 1 below. zstd asks that this
    notice come with binary redistributions: ship this file, or text 1,
    with a packed program.
  - the mingw-w64 runtime's import library of msvcrt.dll (libmsvcrt,
    which holds a helper of its own): ZPL 2.1 and the notices of text 2.
    The ZPL asks that a binary redistribution reproduce its copyright
    notice: ship this file, or text 2, with a packed program too.
  - libgcc, GPL 3 with the GCC Runtime Library Exception (text 3), which
    asks nothing of a program compiled with GCC.

bin/feldro-onefile.exe (the Windows packer):
  - zstd with its worker threads (text 1), the mingw-w64 runtime
    (libmingw32, libmingwex, libmsvcrt) and winpthreads (text 2),
    libstdc++, libgcc and libgcc_eh (text 3).
  - stb_image, which decodes the PNG of --splash: public domain or the
    MIT (Expat) licence, text 4.

bin/feldro-onefile (the Linux packer) holds stb_image too (text 4), and
links the shared libraries of Debian's libzstd1, libssl3 (OpenSSL's
libcrypto), libxxhash0, libstdc++6, libgcc-s1 and libc6; they are
installed with their own copyright files and are not part of this
package.

======================================================================
1. zstd
======================================================================

${zstd}
======================================================================
2. mingw-w64 (runtime and winpthreads), as Debian's mingw-w64-x86-64-dev
   states it
======================================================================

${mingw}
======================================================================
3. GCC runtime libraries: GPL 3 with the GCC Runtime Library Exception
======================================================================

${exception}

${gpl}
======================================================================
4. stb_image, as Debian's libstb-dev states it
======================================================================

${stb}")
endfunction()

# feldro_write_packed_program_notices(OUTPUT ZSTD_LICENSE_GLOB): exactly the
# notices that the licences of what the launcher kit links ask a program
# packed with it to carry, from the same sources as the notices above.
function(feldro_write_packed_program_notices output zstd_license_glob)
  file(GLOB zstd_license ${zstd_license_glob})
  list(LENGTH zstd_license found)
  if(NOT found EQUAL 1 OR NOT EXISTS ${mingw_copyright})
    message(FATAL_ERROR "packed programs' notices: no single zstd licence at ${zstd_license_glob}, or no ${mingw_copyright}")
  endif()
  file(READ ${zstd_license} zstd)
  file(READ ${mingw_copyright} mingw)
  # The runtime's own notice: the paragraph of "Files: *" (the launcher
  # takes nothing of the files the later paragraphs name).
  string(FIND "${mingw}" "Files: *\n" start)
  if(start LESS 0)
    message(FATAL_ERROR "packed programs' notices: ${mingw_copyright} has no paragraph for Files: *")
  endif()
  string(SUBSTRING "${mingw}" ${start} -1 runtime)
  string(FIND "${runtime}" "\n\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "packed programs' notices: the paragraph for Files: * in ${mingw_copyright} has no end")
  endif()
  string(SUBSTRING "${runtime}" 0 ${end} runtime)
  file(WRITE ${output} "Notices for programs packed with feldro-onefile

A program packed with feldro-onefile carries its launcher, which holds the
code of others. Two of their licences ask that a notice come with every
copy of the program in binary form: ship this file with the packed
program, or put its two texts in the program's own notices.

  1. zstd (its decoder), under the BSD licence.
  2. the mingw-w64 runtime (the import library of msvcrt.dll and a helper
     it holds), under the ZPL 2.1.

Nothing else is asked: the launcher's libgcc is under the GPL 3 with the
GCC Runtime Library Exception, which asks nothing of a program compiled
with GCC, and feldro-onefile's own zlib licence asks nothing of the
programs it makes.

======================================================================
1. zstd
======================================================================

${zstd}
======================================================================
2. mingw-w64 runtime, as Debian's mingw-w64-x86-64-dev states it
======================================================================

${runtime}
")
endfunction()
