# The window with a sound server of its own (a PulseAudio null sink), as a
# desktop with PulseAudio has one.
list(PREPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-pulse)
