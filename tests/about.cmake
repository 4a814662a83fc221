# The About box and its system-menu entry, on the real main dialog.
lumeo_test(about_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/about_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app)
