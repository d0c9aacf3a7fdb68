# The start-up's interface-scale step in processes of their own, so that Qt's
# application object is created after it, as in the program.
add_executable(scale_helper ${CMAKE_CURRENT_LIST_DIR}/scale_helper.cpp)
target_link_libraries(scale_helper PRIVATE orvo_app)
orvo_warnings(scale_helper)
target_compile_definitions(app_scale PRIVATE ORVO_SCALE_HELPER="$<TARGET_FILE:scale_helper>")
add_dependencies(app_scale scale_helper)
