# An install into a temporary folder, checked as a desktop would read it.
# The .deb checks (cpack, lintian, apt) take longer: `./setup.sh package-test`.
add_test(NAME packaging_install
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/packaging/install_check.sh ${CMAKE_BINARY_DIR})
set_tests_properties(packaging_install PROPERTIES TIMEOUT 120)
