# Real keys on an X screen with a window manager (openbox), which gives the
# dialogs the keyboard the way a desktop does.
list(APPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-openbox)
