# Start-up and the command line, including runs of the program itself.
lumeo_test(app_cmdline_test SOURCES app_cmdline_test.cpp LIBS lumeo_app)
target_compile_definitions(app_cmdline_test PRIVATE LUMEO_BINARY="$<TARGET_FILE:lumeo>")
add_dependencies(app_cmdline_test lumeo)
