# Our own code builds warning-free with -Wall -Wextra; third-party sources compiled
# into the project are built in their own targets without these flags.
option(LAUNCHER_WERROR "Treat warnings in our own code as errors" OFF)
function(launcher_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LAUNCHER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
