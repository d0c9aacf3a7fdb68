# The program with a probe that prints what reaches its window, for the
# end-to-end start-up tests (see startup_probe.cpp).
add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(startup_probe PRIVATE orvo_app)
orvo_warnings(startup_probe)
target_compile_definitions(app_startup_x11 PRIVATE ORVO_STARTUP_PROBE="$<TARGET_FILE:startup_probe>")
add_dependencies(app_startup_x11 startup_probe ORVO)
