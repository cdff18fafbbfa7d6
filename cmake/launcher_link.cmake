# How a launcher program is linked: the launcher of the kit and the
# launchers the tests start.
#
# The entry point lives in the launcher library, but the runtime's start-up
# code that calls it comes after the library on the linker's command line,
# hence --undefined. No time stamp, no symbols: the same inputs give the same
# bytes.
set(FELDRO_LAUNCHER_LINK_OPTIONS
  -municode -mwindows -static -s -Wl,--no-insert-timestamp -Wl,--undefined=wWinMain)
