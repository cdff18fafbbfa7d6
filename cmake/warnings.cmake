# Warnings for the project's own targets; third-party code builds without them.
option(FELDRO_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" ON)

function(feldro_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(FELDRO_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12 warns about std::string's own copies when it inlines them
      # (its bug 105651).
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(FELDRO_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
