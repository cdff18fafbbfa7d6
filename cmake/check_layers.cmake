# cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake
#
# Fails when a source of the launcher's folders, of handles/ or of the
# packer includes a header of a folder its layer may not use. The layers
# (docs/architecture.md, "Layers"), each with what it may include besides
# its own folder; every layer may include the launcher's base.
cmake_minimum_required(VERSION 3.25)
set(base_headers
  launcher/report.h launcher/exit_status.h launcher/run_state.h
  launcher/built_in_constants.h launcher/built_in_texts_layout.h)
# The base's own sources may use the kit of handle-based calls alone.
set(base_sources
  launcher/report.h launcher/report.cpp launcher/exit_status.h launcher/run_state.h launcher/run_state.cpp
  launcher/built_in_constants.h launcher/built_in_texts_layout.h launcher/built_in_texts.cpp)
set(allowed_base handles)
set(allowed_handles "")
set(allowed_paths handles)
set(allowed_threads "")
set(allowed_attached paths threads handles)
set(allowed_child paths handles)
set(allowed_splash attached handles)
set(allowed_cache splash attached child paths threads handles)
set(allowed_launcher cache splash attached child paths threads handles)
# The packer shares the formats with the launcher, and on Windows the kit
# of handle-based calls.
set(allowed_packer handles)
set(packer_shared_headers
  attached/format.h attached/entry_name.h cache/record_format.h launcher/built_in_texts_layout.h
  splash/splash_format.h)

set(faults "")
foreach(folder handles launcher paths threads attached child splash cache packer)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+\"")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" used "${header}")
      set(fits FALSE)
      if(used STREQUAL folder OR NOT header MATCHES "/")
        set(fits TRUE)
      elseif(shown IN_LIST base_sources)
        if(header IN_LIST base_headers OR used IN_LIST allowed_base)
          set(fits TRUE)
        endif()
      elseif(folder STREQUAL "packer")
        if(header IN_LIST packer_shared_headers OR used IN_LIST allowed_packer)
          set(fits TRUE)
        endif()
      elseif(header IN_LIST base_headers OR used IN_LIST allowed_${folder})
        set(fits TRUE)
      endif()
      if(NOT fits)
        string(APPEND faults "\n  ${shown} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that go against the layers:${faults}")
endif()
file(WRITE "${STAMP}" "")
