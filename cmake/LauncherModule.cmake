# launcher_module(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [EXTRA_SOURCES ...])
# One static library per source folder: every .cpp of the folder (not below it).
#   DEPS          what the folder's headers include: linked PUBLIC, so users get it too.
#   PRIVATE_DEPS  what only its sources include: linked PRIVATE (a static library still
#                 passes it on at link time, never on the include path).
function(launcher_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources AND NOT ARG_EXTRA_SOURCES)
    # Header-only so far: nothing is compiled, so private dependencies have nothing to serve.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${target} STATIC ${_sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
  launcher_warnings(${target})
endfunction()

# launcher_test(<name> SOURCES... [DEPS targets...] [LABELS labels...] [ENVIRONMENT NAME=VALUE])
# A GoogleTest executable whose cases ctest lists one by one, with ENVIRONMENT set for them.
# LABELS tag its cases for ctest -L; "xvfb" marks those that need a display. "concurrency" marks tests that exercise locks across threads: the tsan preset
# builds exactly those (target launcher_concurrency_tests) and runs them under ThreadSanitizer.
function(launcher_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} launcher_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  launcher_warnings(${name})
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY LAUNCHER_CONCURRENCY_TESTS ${name})
  endif()
  set(_properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND _properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND _properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})
endfunction()

# launcher_fuzz_target(<name> SOURCES... [DEPS targets...])
# The corpus lives in tests/fuzz/corpus/<name>/. Without libFuzzer the target links a
# replay driver and ctest feeds it every corpus file.
function(launcher_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(_exe fuzz_${name})
  if(LAUNCHER_LIBFUZZER)
    add_executable(${_exe} ${ARG_SOURCES})
    target_compile_options(${_exe} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${_exe} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${_exe} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  endif()
  target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} Threads::Threads)
  target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  launcher_warnings(${_exe})
  if(NOT LAUNCHER_LIBFUZZER)
    add_test(NAME fuzz_replay.${name}
             COMMAND ${_exe} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(launcher_add_subfolders)
  file(GLOB _dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS _dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
