# FeldroOnefile: turns a Windows program that a CMake project builds, and
# the files it needs beside it, into one executable.
#
#   find_package(FeldroOnefile REQUIRED)
#   feldro_onefile_add_executable(<name> MAIN <target>
#     [FILES <src>[=<dest>]...]  files or folders packed at <dest> inside, by
#                                default their names at the top; generator
#                                expressions such as $<TARGET_FILE:lib> work
#     [DIRECTORY <dir>]          a folder whose files are packed by their paths in it
#     [EXCLUDE <glob>...]        paths under DIRECTORY left out
#     [OUTPUT <file.exe>]        default: <name>.exe in the current binary directory
#     [COMPANY <text>] [PRODUCT <text>] [VERSION <A.B.C.D>] [DESCRIPTION <text>]
#     [ICON <png or ico>] [LEVEL <n>] [EXECUTION_LEVEL <level>] [CONSOLE]
#     [SPLASH <png>]              shown with a progress bar while it unpacks
#     [ARGS <text>]               arguments the program always gets first, as typed;
#                                {dir} is the folder the files were unpacked to
#     [CACHE]                     unpack once into a folder of the build's
#     [FAIL_ON_MISSING_DLL])      fail the build when a program needs a DLL that is
#                                neither packed nor part of Windows
#
# Adds the target <name>, built with ALL, that packs the program of <target>
# with those files. Relative paths are taken from the calling CMakeLists.txt's
# source directory. FeldroOnefile_PACKER is the packer's path,
# FeldroOnefile_TOOLCHAIN_FILE the mingw-w64 toolchain file installed beside
# this package, for building the Windows program on Linux, and
# FeldroOnefile_DEFAULT_ICON the packages' default icon, for ICON.
get_filename_component(_feldro_onefile_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# The packer of the host that builds: the Linux or the Windows one.
if(CMAKE_HOST_WIN32)
  set(FeldroOnefile_PACKER "${_feldro_onefile_prefix}/bin/feldro-onefile.exe")
else()
  set(FeldroOnefile_PACKER "${_feldro_onefile_prefix}/bin/feldro-onefile")
endif()
set(FeldroOnefile_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
# Installed under share/ (the Debian package, cmake --install), or at the
# top of the unpacked Windows zip.
foreach(_feldro_onefile_icon "${_feldro_onefile_prefix}/share/feldro-onefile/art/default-icon.png"
                             "${_feldro_onefile_prefix}/art/default-icon.png")
  if(EXISTS "${_feldro_onefile_icon}")
    set(FeldroOnefile_DEFAULT_ICON "${_feldro_onefile_icon}")
    break()
  endif()
endforeach()
if(NOT EXISTS "${FeldroOnefile_PACKER}")
  set(FeldroOnefile_FOUND FALSE)
  set(FeldroOnefile_NOT_FOUND_MESSAGE "the packer is missing: ${FeldroOnefile_PACKER}")
  return()
endif()

# A path from the caller's source directory, left as it is when it is a
# generator expression (it is known only at build time).
function(_feldro_onefile_absolute variable path)
  if(path MATCHES "^\\$<")
    set(${variable} "${path}" PARENT_SCOPE)
  else()
    get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(${variable} "${absolute}" PARENT_SCOPE)
  endif()
endfunction()

function(feldro_onefile_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CONSOLE;CACHE;FAIL_ON_MISSING_DLL"
    "MAIN;DIRECTORY;OUTPUT;COMPANY;PRODUCT;VERSION;DESCRIPTION;ICON;SPLASH;LEVEL;EXECUTION_LEVEL;ARGS" "FILES;EXCLUDE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "feldro_onefile_add_executable: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_MAIN OR NOT TARGET "${arg_MAIN}")
    message(FATAL_ERROR "feldro_onefile_add_executable: MAIN must name an executable target")
  endif()
  if(NOT arg_OUTPUT)
    set(arg_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  endif()

  set(arguments --main "$<TARGET_FILE:${arg_MAIN}>" --output "${arg_OUTPUT}")
  set(depends "${arg_MAIN}")
  if(arg_DIRECTORY)
    _feldro_onefile_absolute(directory "${arg_DIRECTORY}")
    file(GLOB_RECURSE directory_files CONFIGURE_DEPENDS "${directory}/*")
    list(APPEND depends ${directory_files})
    list(APPEND arguments --input "${directory}")
  endif()
  foreach(pattern IN LISTS arg_EXCLUDE)
    list(APPEND arguments --exclude "${pattern}")
  endforeach()
  foreach(file IN LISTS arg_FILES)
    # The text up to the first "=" outside a generator expression is the source.
    if(file MATCHES "^(.*[^=]|\\$<[^>]*>)=([^=<>$]+)$")
      set(source "${CMAKE_MATCH_1}")
      set(destination "=${CMAKE_MATCH_2}")
    else()
      set(source "${file}")
      set(destination "")
    endif()
    _feldro_onefile_absolute(source "${source}")
    list(APPEND depends "${source}")
    # The file of a target of this project: the target first.
    if(source MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
      list(APPEND depends "${CMAKE_MATCH_1}")
    endif()
    list(APPEND arguments --add "${source}${destination}")
  endforeach()
  foreach(option COMPANY PRODUCT VERSION DESCRIPTION LEVEL EXECUTION_LEVEL ARGS)
    if(DEFINED arg_${option})
      string(TOLOWER "${option}" flag)
      string(REPLACE "_" "-" flag "${flag}")
      list(APPEND arguments "--${flag}" "${arg_${option}}")
    endif()
  endforeach()
  foreach(option ICON SPLASH)
    if(arg_${option})
      string(TOLOWER "${option}" flag)
      _feldro_onefile_absolute(image "${arg_${option}}")
      list(APPEND depends "${image}")
      list(APPEND arguments "--${flag}" "${image}")
    endif()
  endforeach()
  foreach(option CONSOLE CACHE FAIL_ON_MISSING_DLL)
    if(arg_${option})
      string(TOLOWER "${option}" flag)
      string(REPLACE "_" "-" flag "${flag}")
      list(APPEND arguments "--${flag}")
    endif()
  endforeach()

  add_custom_command(OUTPUT "${arg_OUTPUT}"
    COMMAND "${FeldroOnefile_PACKER}" pack --quiet ${arguments}
    DEPENDS ${depends} "${FeldroOnefile_PACKER}"
    COMMENT "Packing ${arg_MAIN} into one executable: ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${arg_OUTPUT}")
endfunction()
