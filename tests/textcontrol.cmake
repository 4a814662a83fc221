# The edit area and the log area: exact text, editing, the log's line model,
# painting and accessibility, its rows wrapped at word boundaries, and the
# shared storage under the log text and the dialog's string.
# The log area's own tests link the view alone: no window layer under them.
lumeo_test(textcontrol_exact SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_exact.cpp LIBS lumeo_framework)
lumeo_test(textcontrol_edit SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_edit.cpp LIBS lumeo_framework)
lumeo_test(textcontrol_logtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_logtext.cpp LIBS lumeo_view)
lumeo_test(textcontrol_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_log.cpp LIBS lumeo_view)
lumeo_test(textcontrol_logwrap SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_logwrap.cpp LIBS lumeo_view)
lumeo_test(textcontrol_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_store.cpp LIBS lumeo_framework)
lumeo_test(textcontrol_logpace SOURCES ${CMAKE_CURRENT_LIST_DIR}/textcontrol_logpace.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogfixture.h LIBS lumeo_app)
