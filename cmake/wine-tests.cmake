# The Win32 side, built for Windows and tested under Wine.
#
# src/platform/win32/ holds the platform layer's Windows calls: plain C++20
# with UTF-16 text, no Qt, no <windows.h> in its headers (the Qt side, in
# src/platform, includes them on Windows). This file has the main build
# cross-build that folder with mingw-w64 (cmake/mingw-w64.cmake) together with
# the test programs of tests/win32 into ORVO_WIN_BUILD_DIR (build-win/), with
# GoogleTest built from /usr/src/googletest by the same compiler, and registers
# every test case with CTest. Each runs under wine64 through tools/with-wine:
# no screen (Wine's null display driver, so windows can still be made),
# WINEDEBUG=-all, and a Wine prefix, home folder and Wine server of its own: a
# copy of the prefix in build/wine/ made once by the test `wine_prefix` (and
# under a lock by any test that runs first). A case waits a bounded time for
# its program (ORVO_WINE_TIMEOUT, below CTest's own timeout), and its Wine
# processes end with it; the test `wine_clean_up` ends whatever a case stopped
# from outside left behind. The sanitizer build leaves all of this out.
#
# To add a Win32 source: put name.cpp and name.h in src/platform/win32/; they
# join the library orvo_win32 by themselves. Link any further system library
# with target_link_libraries(orvo_win32 ...) in src/platform/win32/CMakeLists.txt.
# The Qt side calls it under Q_OS_WIN only.
#
# To add a Wine test: write tests/win32/test_<name>.cpp with GoogleTest (gmock
# too), one plain TEST or TEST_F per case, its first line "TEST(Suite, Case)"
# on one line: the file becomes build-win/bin/win32_<name>.exe and each case
# the CTest test win32.<Suite>.<Case>. A plain C++ test of another folder runs
# here too through a test_<name>.cpp that includes it ("platform/test_x.cpp");
# its cases are read from there. Shared helpers (a temporary folder, file
# writing, UTF-8 for messages) are in tests/win32/support/. A test must never
# make Windows show a dialog (for the shell's error messages, say): nobody
# answers it, and the test waits until its timeout.

option(ORVO_WINE_TESTS "Cross-build the Win32 side and run its tests under Wine" ON)
if(NOT ORVO_WINE_TESTS OR ORVO_SANITIZE OR WIN32)
  return()
endif()

find_program(ORVO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(ORVO_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(NOT ORVO_MINGW_CXX OR NOT ORVO_WINE)
  message(FATAL_ERROR "The Wine tests need g++-mingw-w64-x86-64-posix and wine64: "
                      "run tools/install-deps, or configure with -DORVO_WINE_TESTS=OFF")
endif()

set(ORVO_WIN_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-win CACHE PATH "Folder of the cross build for Windows")
set(ORVO_WINE_DIR ${CMAKE_BINARY_DIR}/wine)

include(ExternalProject)
ExternalProject_Add(orvo_win32_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/win32
  BINARY_DIR ${ORVO_WIN_BUILD_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DORVO_WARNINGS_AS_ERRORS=${ORVO_WARNINGS_AS_ERRORS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 4
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

set(wine_run ${CMAKE_SOURCE_DIR}/tools/with-wine ${ORVO_WINE_DIR})
add_test(NAME wine_prefix COMMAND ${wine_run} --prepare)
set_tests_properties(wine_prefix PROPERTIES
  FIXTURES_SETUP wine TIMEOUT 300 ENVIRONMENT "ORVO_WINE=${ORVO_WINE}")
add_test(NAME wine_clean_up COMMAND ${wine_run} --clean-up)
set_tests_properties(wine_clean_up PROPERTIES
  FIXTURES_CLEANUP wine TIMEOUT 60 ENVIRONMENT "ORVO_WINE=${ORVO_WINE}")
# A case's own wait ends well before CTest's, so that it can say what it
# waited for and end its Wine processes.
math(EXPR wine_wait "${ORVO_TEST_TIMEOUT} - 30")
if(wine_wait LESS 10)
  set(wine_wait 10)
endif()
set(wine_env "ORVO_WINE=${ORVO_WINE};ORVO_WINE_TIMEOUT=${wine_wait}")

# The test cases a source declares, and those of the test sources it includes
# ("platform/test_x.cpp", from tests/win32 or tests/). Each file read makes a
# change to it configure the build anew.
function(orvo_wine_cases source out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(here ${source} DIRECTORY)
  file(STRINGS ${source} lines REGEX "^[ \t]*(TEST(_F)?[ \t]*\\(|#[ \t]*include[ \t]*\"[^\"]+\\.cpp\")")
  set(cases)
  foreach(line ${lines})
    if(line MATCHES "include[ \t]*\"([^\"]+)\"")
      set(included)
      foreach(folder ${here} ${CMAKE_SOURCE_DIR}/tests)
        if(NOT included AND EXISTS ${folder}/${CMAKE_MATCH_1})
          set(included ${folder}/${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(included)
        orvo_wine_cases(${included} more)
        list(APPEND cases ${more})
      endif()
    elseif(line MATCHES "TEST(_F)?[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
      set(case ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
      if(NOT case MATCHES "DISABLED_")
        list(APPEND cases ${case})
      endif()
    endif()
  endforeach()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

file(GLOB wine_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/test_*.cpp)
foreach(source ${wine_test_sources})
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "^test_" "win32_" program ${stem})
  orvo_wine_cases(${source} cases)
  if(NOT cases)
    message(FATAL_ERROR "${source} declares no TEST or TEST_F on one line")
  endif()
  foreach(case ${cases})
    add_test(NAME win32.${case}
      COMMAND ${wine_run} ${ORVO_WIN_BUILD_DIR}/bin/${program}.exe --gtest_filter=${case})
    set_tests_properties(win32.${case} PROPERTIES
      FIXTURES_REQUIRED wine TIMEOUT ${ORVO_TEST_TIMEOUT} ENVIRONMENT "${wine_env}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endforeach()

# A case whose Wine server stops answering fails in its bounded time, says so,
# and leaves nothing behind; the other cases go on meanwhile, in prefixes of
# their own.
add_test(NAME win32.WineRun.AStuckServerFailsItsCaseInBoundedTimeAndLeavesNothing
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/stuck_server.sh ${wine_run}
    ${ORVO_WIN_BUILD_DIR}/bin/win32_registration.exe --gtest_filter=Registration.BatchFilesWriteAndRemoveTheSameEntries)
set_tests_properties(win32.WineRun.AStuckServerFailsItsCaseInBoundedTimeAndLeavesNothing PROPERTIES
  FIXTURES_REQUIRED wine TIMEOUT ${ORVO_TEST_TIMEOUT} ENVIRONMENT "ORVO_WINE=${ORVO_WINE}")

# A run whose program fails before printing anything (Wine failing to start
# it) is made once more; a failure that says something is not.
add_test(NAME win32.WineRun.AProgramThatFailsBeforeItsFirstLineIsRunOnceMore
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/silent_start.sh ${wine_run})
set_tests_properties(win32.WineRun.AProgramThatFailsBeforeItsFirstLineIsRunOnceMore PROPERTIES
  FIXTURES_REQUIRED wine TIMEOUT ${ORVO_TEST_TIMEOUT} ENVIRONMENT "ORVO_WINE=${ORVO_WINE}")
