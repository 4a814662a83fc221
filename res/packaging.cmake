# The Debian package: `cpack -G DEB` in the build folder gives
# lumeo_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME lumeo)
set(CPACK_PACKAGE_VENDOR "Lumeo Studio")
set(CPACK_PACKAGE_CONTACT "Lumeo Studio <packages@lumeo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port terminal for embedded boards")
# The extended description, in lines short enough for apt and lintian.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Lumeo is a serial-port terminal for people who build and test boards"
  "around single-chip microcomputers. One window picks a port (COM1 to COM15,"
  "each standing for a Linux serial device) and its line settings, opens it,"
  "sends text once or on a timer, shows every received byte as a character or"
  "as hexadecimal, counts the bytes in both directions, and saves or copies"
  "what came in."
  ""
  "A port manager lists the serial devices present and names the program that"
  "holds a busy one; a simulated board (lumeo --demo) lets you try everything"
  "without hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumeo.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker does not show: the platform plugin that the GUI library
# only recommends (without it the program aborts at start), Qt's Chinese
# translations and a font with Chinese glyphs. shlibdeps adds the linked
# libraries with their versions: libc6, the Qt libraries, libqt6serialport6
# and libudev1 among them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk")
# Before any install rule: folders 755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
