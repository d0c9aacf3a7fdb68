# The sound a user hears: a sound server of the test's own whose one output is
# a null sink, played in real time and recorded from the sink's monitor.
list(PREPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-pulse)
