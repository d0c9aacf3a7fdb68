# As a desktop starts the program: in a session of its own, without a controlling terminal.
set(launcher setsid -w ${launcher})
