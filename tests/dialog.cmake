# The main dialog's handlers, one test per subsystem. A file of this list
# that has gone stops the configuration instead of dropping its tests.
foreach(t dialog_main dialog_port dialog_data dialog_view dialog_tools dialog_capture dialog_stream)
  lumeo_test(${t}_test SOURCES ${t}_test.cpp dialogfixture.h LIBS lumeo_app)
endforeach()
