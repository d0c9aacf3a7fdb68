# What screen readers hear: the dialogs with the toolkit's accessibility bridge
# on, in a session bus of their own (which starts the accessibility bus).
list(PREPEND launcher ${CMAKE_SOURCE_DIR}/tools/with-dbus)
list(APPEND env "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")
