# The program with a probe that reports what its window plays (see
# playing_probe.cpp), started the way a desktop starts it: in a session of its
# own without a controlling terminal, with a sound server of its own and a
# window manager on its screen.
add_executable(playing_probe ${CMAKE_CURRENT_LIST_DIR}/playing_probe.cpp)
target_link_libraries(playing_probe PRIVATE orvo_app)
orvo_warnings(playing_probe)
target_compile_definitions(${target} PRIVATE ORVO_PLAYING_PROBE="$<TARGET_FILE:playing_probe>")
add_dependencies(${target} playing_probe)
set(launcher setsid -w ${CMAKE_SOURCE_DIR}/tools/with-pulse ${launcher} ${CMAKE_SOURCE_DIR}/tools/with-openbox)
