# A second program for the hand-over tests: a burst of second starts that hand
# their files to a window listening in the test, from a process of its own.
add_executable(handover_helper ${CMAKE_CURRENT_LIST_DIR}/handover_helper.cpp)
target_link_libraries(handover_helper PRIVATE orvo_app)
orvo_warnings(handover_helper)
target_compile_definitions(app_handover PRIVATE ORVO_HANDOVER_HELPER="$<TARGET_FILE:handover_helper>")
add_dependencies(app_handover handover_helper)
