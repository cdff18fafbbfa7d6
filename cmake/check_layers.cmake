# cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake
#
# Fails when an include goes against the layers (docs/architecture.md,
# "Layers"): a source of one of the folders below includes a header of a
# folder its layer may not use, or the headers of one folder include each
# other in a circle. Every folder of the launcher and of the packer has its
# line; a folder that holds C++ and has none is a fault too. Run by the host
# build and by the Windows build alike.
cmake_minimum_required(VERSION 3.25)

# Each folder, with the folders it may include besides its own.
set(launcher_layers text handles base paths threads attached child splash sweep cache launcher)
set(allowed_text "")
set(allowed_handles text)
set(allowed_base handles text)
set(allowed_paths base handles text)
set(allowed_threads "")
set(allowed_attached paths threads base handles text)
set(allowed_child paths base handles text)
set(allowed_splash attached paths threads base handles text)
set(allowed_sweep paths base handles text)
set(allowed_cache sweep splash attached child paths threads base handles text)
set(allowed_launcher cache sweep splash attached child paths threads base handles text)
# The packer: its error types at the bottom, then the host's calls (io),
# the PE format, the attached data, the other resources, the launcher kit,
# a packed file as the inspectors open it, and the commands on top. It
# shares the formats with the launcher, and on Windows the kit of
# handle-based calls and text.
set(packer_layers packer packer/io packer/pe packer/archive packer/resources packer/launcher_kit packer/inspect
  packer/cli)
set(allowed_packer "")
set(allowed_packer/io packer handles text)
set(allowed_packer/pe packer/io packer)
set(allowed_packer/archive packer/pe packer/io packer)
set(allowed_packer/resources packer/io packer)
set(allowed_packer/launcher_kit packer/pe packer/io packer)
set(allowed_packer/inspect packer/launcher_kit packer/resources packer/archive packer/pe packer/io packer)
set(allowed_packer/cli packer/inspect packer/launcher_kit packer/resources packer/archive packer/pe packer/io packer)
set(packer_shared_headers
  attached/format.h attached/entry_name.h cache/record_format.h base/built_in_texts_layout.h
  splash/splash_format.h)

# The folder a path of the tree lies in, as the layers name it: the
# packer's subfolders by two levels, the rest by one.
function(folder_of path out)
  if(path MATCHES "^packer/[^/]+/")
    string(REGEX REPLACE "^(packer/[^/]+)/.*$" "\\1" folder "${path}")
  else()
    string(REGEX REPLACE "/[^/]*$" "" folder "${path}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(faults "")
set(checked_folders ${launcher_layers} ${packer_layers})
foreach(folder IN LISTS checked_folders)
  if(folder STREQUAL "packer")
    file(GLOB sources "${SOURCE_DIR}/packer/*.h" "${SOURCE_DIR}/packer/*.cpp")
  else()
    file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  endif()
  set(edges "")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+\"")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
      folder_of("${header}" used)
      if(used STREQUAL folder)
        if(shown MATCHES "\\.h$")
          list(APPEND edges "${shown}>${header}")
        endif()
      elseif(NOT used IN_LIST allowed_${folder} AND NOT (folder MATCHES "^packer" AND header IN_LIST packer_shared_headers))
        string(APPEND faults "\n  ${shown} includes ${header}")
      endif()
    endforeach()
  endforeach()
  # Within the folder: no header may reach itself through the headers it
  # includes.
  foreach(edge IN LISTS edges)
    string(REGEX REPLACE ">.*$" "" start "${edge}")
    set(reached "")
    set(frontier "${start}")
    while(frontier)
      list(POP_FRONT frontier current)
      foreach(next_edge IN LISTS edges)
        if(next_edge MATCHES "^${current}>")
          string(REGEX REPLACE "^.*>" "" next "${next_edge}")
          if(next STREQUAL start)
            string(APPEND faults "\n  ${start} includes itself through the headers of ${folder}")
            set(frontier "")
            break()
          endif()
          if(NOT next IN_LIST reached)
            list(APPEND reached "${next}")
            list(APPEND frontier "${next}")
          endif()
        endif()
      endforeach()
    endwhile()
  endforeach()
endforeach()

# Every folder of the product that holds C++ has its line.
file(GLOB tops LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${top}" OR top MATCHES "^(\\..*|tests|bench|fuzz|examples|build|deps)$")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.cpp")
  foreach(source IN LISTS sources)
    folder_of("${source}" folder)
    if(NOT folder IN_LIST checked_folders)
      string(APPEND faults "\n  ${source} lies in ${folder}, which has no layer")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that go against the layers:${faults}")
endif()
file(WRITE "${STAMP}" "")
