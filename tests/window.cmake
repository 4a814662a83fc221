# The window layer as a user meets it: modality, system menu, keys, Tab
# order, size limits and accessibility, on the real dialogs.
lumeo_test(framework_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/framework_window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app)
