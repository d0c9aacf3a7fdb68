# The test opens an Xlib connection of its own to an X server it starts.
target_link_libraries(${target} PRIVATE PkgConfig::X11)
