# The program as the desktop runs it (build/bin/ORVO), and the program with a
# probe (close_probe.cpp), each with media controls on a session bus of the
# test's own and a sound server of its own. The test sends a close to the
# window over the X connection.
list(PREPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-dbus ${CMAKE_SOURCE_DIR}/tools/with-pulse)
target_link_libraries(${target} PRIVATE xcb Qt6::DBus)
target_compile_definitions(${target} PRIVATE ORVO_CLOSE_PROBE="$<TARGET_FILE:close_probe>")
add_dependencies(${target} close_probe ORVO)
