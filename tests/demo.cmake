# The simulated board of --demo, against a pty peer and under the real
# program.
lumeo_test(demo_board_test SOURCES demo_board_test.cpp LIBS lumeo_demo)
target_compile_definitions(demo_board_test PRIVATE LUMEO_TEST_BOARD="$<TARGET_FILE:lumeo-demo-board>")
add_dependencies(demo_board_test lumeo-demo-board)
lumeo_test(demo_e2e_test SOURCES demo_e2e_test.cpp dialogfixture.h LIBS lumeo_app)
target_compile_definitions(demo_e2e_test PRIVATE LUMEO_BINARY="$<TARGET_FILE:lumeo>"
  LUMEO_TEST_BOARD="$<TARGET_FILE:lumeo-demo-board>")
add_dependencies(demo_e2e_test lumeo lumeo-demo-board)
