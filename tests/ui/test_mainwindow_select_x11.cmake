# Real clicks and keys on an X screen with a window manager (openbox), which
# gives the window the keyboard the way a desktop does.
list(APPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-openbox)
