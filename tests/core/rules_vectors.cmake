# The reference vectors of the text, number, path and JSON rules are written by
# rules_vectors.py from Python's standard library; this test regenerates them and
# fails when they differ from the committed files.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME core.rules_vectors
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/core/rules_vectors.py --check)
  set_tests_properties(core.rules_vectors PROPERTIES TIMEOUT ${ORVO_TEST_TIMEOUT})
endif()
