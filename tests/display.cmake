# On a real X server of their own: an assistive client's press and the
# message box it causes (bare and under a window manager), and what the
# screen shows during the pause of a reconfiguration.
lumeo_display_test(display_press_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_press_test.cpp
                   LIBS lumeo_framework lumeo_version SESSIONS bare openbox)
add_dependencies(display_press_test lumeo)
lumeo_display_test(display_pause_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_pause_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app SESSIONS bare openbox)
