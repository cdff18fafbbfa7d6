# How a launcher program is linked: the launcher of the kit and the
# launchers the tests start.
#
# wWinMain lives in the launcher library, and so does the entry point that
# calls it (launcher/entry.cpp), in place of the runtime's start-up code,
# hence -nostartfiles and --undefined. No time stamp, no symbols: the same
# inputs give the same bytes.
#
# Each function in a section of its own, and the linker drops the sections
# nothing uses: the kit carries no code that no path can run. Not each
# datum: mingw-w64's linker script takes only ".bss" itself into the
# uninitialised section, and would write the launcher's zeroed buffers of
# hundreds of kilobytes into the file.
set(FELDRO_LAUNCHER_SECTIONS -ffunction-sections)
# Optimised across files at the link of a launcher program, each function
# at the level its file was built at; the objects keep their ordinary code
# too, so the tests' programs link them as usual and the archives' index
# needs no plug-in.
set(FELDRO_LAUNCHER_LTO -flto -ffat-lto-objects)
set(FELDRO_LAUNCHER_LINK_OPTIONS
  -municode -mwindows -static -s -Wl,--no-insert-timestamp -nostartfiles -Wl,-e,launcher_entry -Wl,--undefined=launcher_entry -Wl,--undefined=wWinMain -Wl,--gc-sections -flto=auto -Os)

# The launcher's own code is built for size, but where it is hot (each
# layer names those files): the kit is part of every download, and most of
# its code runs once a start.
function(feldro_launcher_code target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -Os ${FELDRO_LAUNCHER_SECTIONS} ${FELDRO_LAUNCHER_LTO})
  endif()
endfunction()
