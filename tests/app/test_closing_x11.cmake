# The program with a probe that closes its window (see close_probe.cpp).
add_executable(close_probe ${CMAKE_CURRENT_LIST_DIR}/close_probe.cpp)
target_link_libraries(close_probe PRIVATE orvo_app)
orvo_warnings(close_probe)
target_compile_definitions(${target} PRIVATE ORVO_CLOSE_PROBE="$<TARGET_FILE:close_probe>")
add_dependencies(${target} close_probe)
