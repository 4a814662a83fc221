# The log area's screen while it follows a growing end, the byte counters' edit.
lumeo_test(textcontrol_logfollow SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_logfollow.cpp LIBS lumeo_framework)
