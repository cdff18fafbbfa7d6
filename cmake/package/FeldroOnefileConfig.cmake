# FeldroOnefile: turns a Windows program that a CMake project builds, and
# the files it needs beside it, into one executable.
#
#   find_package(FeldroOnefile REQUIRED)
#   feldro_onefile_add_executable(<name> MAIN <target>
#     [FILES <file>...]      files packed at the top, by their file names
#     [DIRECTORY <dir>]      a folder whose files are packed by their paths in it
#     [OUTPUT <file.exe>]    default: <name>.exe in the current binary directory
#     [COMPANY <text>] [PRODUCT <text>] [VERSION <A.B.C.D>] [ICON <png>] [LEVEL <n>])
#
# Adds the target <name>, built with ALL, that packs the program of <target>
# with those files. FeldroOnefile_PACKER is the packer's path.
get_filename_component(_feldro_onefile_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(FeldroOnefile_PACKER "${_feldro_onefile_prefix}/bin/feldro-onefile")
if(NOT EXISTS "${FeldroOnefile_PACKER}")
  set(FeldroOnefile_FOUND FALSE)
  set(FeldroOnefile_NOT_FOUND_MESSAGE "the packer is missing: ${FeldroOnefile_PACKER}")
  return()
endif()

function(feldro_onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAIN;DIRECTORY;OUTPUT;COMPANY;PRODUCT;VERSION;ICON;LEVEL" "FILES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "feldro_onefile_add_executable: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_MAIN OR NOT TARGET "${arg_MAIN}")
    message(FATAL_ERROR "feldro_onefile_add_executable: MAIN must name an executable target")
  endif()
  if(NOT arg_OUTPUT)
    set(arg_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  endif()

  # The packed folder is staged afresh, so a file dropped from the list is
  # dropped from the executable too.
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${name}.stage")
  set(commands
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}")
  set(depends "${arg_MAIN}")
  if(arg_DIRECTORY)
    get_filename_component(directory "${arg_DIRECTORY}" ABSOLUTE)
    file(GLOB_RECURSE directory_files CONFIGURE_DEPENDS "${directory}/*")
    list(APPEND depends ${directory_files})
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_directory "${directory}" "${stage}")
  endif()
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND depends "${file}")
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${stage}")
  endforeach()
  list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${arg_MAIN}>" "${stage}")

  set(options)
  foreach(option COMPANY PRODUCT VERSION ICON LEVEL)
    if(DEFINED arg_${option})
      string(TOLOWER "${option}" flag)
      list(APPEND options "--${flag}" "${arg_${option}}")
    endif()
  endforeach()
  if(arg_ICON)
    get_filename_component(icon "${arg_ICON}" ABSOLUTE)
    list(APPEND depends "${icon}")
  endif()

  add_custom_command(OUTPUT "${arg_OUTPUT}"
    ${commands}
    COMMAND "${FeldroOnefile_PACKER}" pack --main "${stage}/$<TARGET_FILE_NAME:${arg_MAIN}>" --input "${stage}"
      --output "${arg_OUTPUT}" ${options}
    DEPENDS ${depends} "${FeldroOnefile_PACKER}"
    COMMENT "Packing ${arg_MAIN} into one executable: ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${arg_OUTPUT}")
endfunction()
