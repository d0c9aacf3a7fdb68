# The committed icon files are what tools/app-icon draws.
add_test(NAME ui.app_icon_matches_resources
  COMMAND make-app-icon --check ${CMAKE_SOURCE_DIR}/resources)
set_tests_properties(ui.app_icon_matches_resources PROPERTIES
  TIMEOUT ${ORVO_TEST_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
