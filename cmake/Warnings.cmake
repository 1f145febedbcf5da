# Our own code builds warning-free with -Wall -Wextra; third-party sources compiled
# into the project (the LZMA SDK) are built in their own targets without these flags, so
# LAUNCHER_WERROR never reaches them. The presets CI runs (release, asan) turn it on; the
# fuzz preset's clang keeps warnings as warnings.
option(LAUNCHER_WERROR "Treat warnings in our own code as errors" OFF)
function(launcher_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # g++ 12 reports -Wrestrict on std::string concatenation at -O2 and above (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  # Brace elision into a base or member aggregate (GameSettingsMessage{flags...}) is plain
  # C++; clang's -Wall reports it, g++'s does not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-braces>)
  endif()
  if(LAUNCHER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
