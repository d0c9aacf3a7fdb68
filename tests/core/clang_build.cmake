# The core is standard C++ that clang compiles too (with warnings as errors),
# so that clang's sanitizers and fuzzing tools can work on it.
find_package(Python3 COMPONENTS Interpreter QUIET)
find_program(ORVO_CLANGXX NAMES clang++ clang++-14)
if(ORVO_CLANGXX AND Python3_Interpreter_FOUND)
  add_test(NAME core.builds_with_clang
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check-clang-core ${CMAKE_BINARY_DIR} ${ORVO_CLANGXX})
  set_tests_properties(core.builds_with_clang PROPERTIES TIMEOUT ${ORVO_TEST_TIMEOUT})
endif()
