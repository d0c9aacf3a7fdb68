# A second program for the single-instance tests: a starting copy that takes the
# lock and either hands its items over or listens, run as separate processes.
add_executable(ipc_helper ${CMAKE_CURRENT_LIST_DIR}/ipc_helper.cpp)
target_link_libraries(ipc_helper PRIVATE orvo_app)
orvo_warnings(ipc_helper)
target_compile_definitions(app_ipc PRIVATE ORVO_IPC_HELPER="$<TARGET_FILE:ipc_helper>")
add_dependencies(app_ipc ipc_helper)
