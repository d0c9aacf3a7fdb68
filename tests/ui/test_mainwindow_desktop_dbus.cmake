# The window on the Linux desktop runs as the program does: named ORVO, in a
# folder of its own with the program icon next to it, so the desktop entry it
# writes names this program and the media panel gets the icon's address.
set(desktop_bin ${CMAKE_BINARY_DIR}/tests/desktop-bin)
set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${desktop_bin} OUTPUT_NAME ORVO)
add_custom_command(TARGET ${target} POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/icon.png ${desktop_bin}
  VERBATIM)
