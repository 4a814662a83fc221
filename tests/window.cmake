# The window layer as a user meets it: modality, system menu, keys, Tab
# order, size limits and accessibility, on the real dialogs.
lumeo_test(framework_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/framework_window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app)
# The byte counters drawn whole in the real dialog, once with each CJK font
# the set-up installs (the first by default), each run with a private font
# configuration.
find_package(Fontconfig REQUIRED)
lumeo_test(framework_counters_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/framework_counters_test.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app Fontconfig::Fontconfig)
add_test(NAME framework_counters_test_noto COMMAND framework_counters_test --font=noto)
set_tests_properties(framework_counters_test_noto PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
