# Fullscreen on a 1920 x 1080 X screen with a window manager (openbox), so
# that the window's fullscreen, maximized and normal states are carried out
# as on a desktop. Video is drawn with X11.
list(APPEND launch_env "ORVO_XVFB_SCREEN=1920x1080x24")
list(APPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-openbox)
list(APPEND env "ORVO_VO=x11")
