# The program's application object in a process of its own: slots that throw.
add_executable(error_notice_helper ${CMAKE_CURRENT_LIST_DIR}/error_notice_helper.cpp)
target_link_libraries(error_notice_helper PRIVATE orvo_app)
orvo_warnings(error_notice_helper)
target_compile_definitions(app_error_notice PRIVATE ORVO_ERROR_NOTICE_HELPER="$<TARGET_FILE:error_notice_helper>")
add_dependencies(app_error_notice error_notice_helper)
