# platform_win's Windows branches, built on Linux against a recording stand-in
# of the Win32 side (tests/platform/windows_calls/winsys_standin.h); the real
# Win32 side is tested under Wine (tests/win32).
set(target platform_windows_calls)
file(GLOB standin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows_calls/*.cpp)
file(GLOB platform_win_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/platform_win*.cpp)
add_executable(${target} ${platform_win_sources} ${standin_sources}
  ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp)
target_compile_definitions(${target} PRIVATE ORVO_WINSYS_STANDIN=1)
# This program's own platform_win*.o take the place of the layer's.
target_link_libraries(${target} PRIVATE orvo_platform orvo_testsupport)
orvo_warnings(${target})
set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "env;LC_ALL=C.UTF-8")
gtest_discover_tests(${target}
  TEST_PREFIX "platform.windows_calls."
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT ${ORVO_TEST_TIMEOUT})
