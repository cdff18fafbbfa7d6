# Downloads the pinned Debian source package of zstd with apt, checks its
# description file against the pinned digest (dpkg-source then checks every
# tarball against the description) and unpacks it with Debian's patches.
function(feldro_fetch_debian_source out_dir)
  set(package ${FELDRO_ZSTD_DEBIAN_PACKAGE})
  set(version ${FELDRO_ZSTD_DEBIAN_VERSION})
  set(download ${CMAKE_BINARY_DIR}/_deps/zstd-debian)
  set(unpacked ${download}/${package}-${version})
  set(${out_dir} ${unpacked} PARENT_SCOPE)
  if(EXISTS ${unpacked}/lib/zstd.h)
    return()
  endif()

  set(description ${download}/${package}_${version}.dsc)
  if(NOT EXISTS ${description})
    file(MAKE_DIRECTORY ${download})
    message(STATUS "Downloading Debian's source package ${package} ${version}")
    execute_process(
      COMMAND apt-get source --download-only -qq ${package}=${version}
      WORKING_DIRECTORY ${download}
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS ${description})
      message(FATAL_ERROR "Could not download ${package} ${version} with apt-get source "
        "(scripts/setup enables Debian's source packages):\n${output}")
    endif()
  endif()

  file(SHA256 ${description} digest)
  if(NOT digest STREQUAL FELDRO_ZSTD_DSC_SHA256)
    message(FATAL_ERROR "${description} has SHA-256 ${digest}, expected ${FELDRO_ZSTD_DSC_SHA256}")
  endif()
  file(REMOVE_RECURSE ${unpacked})
  execute_process(
    COMMAND dpkg-source -x ${description} ${unpacked}
    WORKING_DIRECTORY ${download}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS ${unpacked}/lib/zstd.h)
    message(FATAL_ERROR "Could not unpack ${description}:\n${output}")
  endif()
endfunction()
