# The dialogs on a real X screen run as the program does: in a folder of their
# own with the shipped text files next to them, on a virtual display with two
# more screens of the sizes the Settings window must fit (the free area of a
# 1366 x 768 laptop and of a full-HD desktop, each less a 40 px task bar).
set(dialogs_bin ${CMAKE_BINARY_DIR}/tests/dialogs-bin)
set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dialogs_bin})
add_custom_command(TARGET ${target} POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_SOURCE_DIR}/resources/LICENSE ${CMAKE_SOURCE_DIR}/resources/THIRD-PARTY-NOTICES.txt ${dialogs_bin}
  VERBATIM)
list(APPEND launch_env "ORVO_XVFB_ARGS=-screen 1 1366x728x24 -screen 2 1920x1040x24")
