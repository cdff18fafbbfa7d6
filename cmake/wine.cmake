# Programs built here run under Wine, in a prefix of this build's own.
set(FELDRO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of this build")
set(FELDRO_WINE_ENVIRONMENT
  WINEPREFIX=${FELDRO_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko installer: nothing here needs them, and they would ask.
  WINEDLLOVERRIDES=mscoree,mshtml=)
set(FELDRO_WINE_RUN env ${FELDRO_WINE_ENVIRONMENT} ${PROJECT_SOURCE_DIR}/tests/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FELDRO_WINE_RUN})

# A fresh prefix takes seconds to set up; do it once at build time rather than
# in the first test that happens to start a program.
set(wine_prefix_stamp ${FELDRO_WINE_PREFIX}/.feldro-prefix-ready)
add_custom_command(OUTPUT ${wine_prefix_stamp}
  COMMAND env ${FELDRO_WINE_ENVIRONMENT} wineboot -i
  COMMAND env ${FELDRO_WINE_ENVIRONMENT} wineserver -w
  COMMAND ${CMAKE_COMMAND} -E touch ${wine_prefix_stamp}
  COMMENT "Setting up the Wine prefix ${FELDRO_WINE_PREFIX}"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix_stamp})
