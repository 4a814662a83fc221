# The serial component: port table and settings, the probe, and the
# component itself against pseudo-terminal pairs.
lumeo_test(comm_portmap SOURCES comm_portmap.cpp LIBS lumeo_comm)
lumeo_test(comm_probe SOURCES comm_probe.cpp LIBS lumeo_comm)
lumeo_test(comm_serial SOURCES comm_serial.cpp serialterminal.h LIBS lumeo_comm)
lumeo_test(comm_serialport SOURCES comm_serialport.cpp serialterminal.h comm_termios2.cpp LIBS lumeo_comm)
lumeo_test(comm_reconnect SOURCES comm_reconnect.cpp comm_termios2.cpp LIBS lumeo_comm)
lumeo_test(comm_capture SOURCES comm_capture.cpp LIBS lumeo_comm)
lumeo_test(comm_messages SOURCES comm_messages.cpp onelanguage.h LIBS lumeo_comm)
# The device's state machine over a backend of the test's own.
lumeo_test(comm_fakeplatform SOURCES comm_fakeplatform.cpp fakeplatform.h LIBS lumeo_device)
# The Linux backend's calls beyond the line, on a pty.
lumeo_test(comm_posixport SOURCES comm_posixport.cpp ptypair.h comm_termios2.cpp LIBS lumeo_device)
