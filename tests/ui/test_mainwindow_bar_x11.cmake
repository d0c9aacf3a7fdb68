# The bar on a real X screen, in a session bus of its own: without one the
# toolkit's accessibility bridge starts a bus through X by itself, whose
# connection outlives the test and reads as a leak under the sanitizers.
list(PREPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-dbus)
