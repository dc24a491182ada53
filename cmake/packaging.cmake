# Where `cmake --install` puts the programs and what comes with them, and the
# Debian package `cpack -G DEB` builds from that.

include(GNUInstallDirs)

# udev reads its rules from /usr/lib/udev/rules.d (a package's) and
# /etc/udev/rules.d (the administrator's); an install under /usr/local
# should point this at the latter.
set(LORIKEET_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Folder for the gadget's udev rule, relative to the install prefix or absolute")

# Manual pages go in compressed, as Debian keeps them, when gzip is there.
find_program(LORIKEET_GZIP gzip)
function(lorikeet_install_manpage page)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/resources/${page})
  if(LORIKEET_GZIP)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    # -n keeps the name and time out of the file, so builds are repeatable.
    add_custom_command(
      OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
      COMMAND ${LORIKEET_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
      DEPENDS ${source}
      VERBATIM)
    add_custom_target(manpage_${page} ALL DEPENDS ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# The menu entry, the icon, the manual pages and the udev rule are for the
# free desktops; elsewhere only the programs are installed.
set(LORIKEET_FREE_DESKTOP OFF)
if(UNIX AND NOT APPLE)
  set(LORIKEET_FREE_DESKTOP ON)
endif()
if(TARGET lorikeet)
  install(TARGETS lorikeet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(LORIKEET_FREE_DESKTOP)
    install(FILES resources/lorikeet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The icon theme's folder for the icon's own size (64 by 64 pixels).
    install(FILES resources/lorikeet.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
    lorikeet_install_manpage(lorikeet.1)
  endif()
endif()
if(TARGET lorikeet-cli)
  install(TARGETS lorikeet-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(LORIKEET_FREE_DESKTOP)
    lorikeet_install_manpage(lorikeet-cli.1)
  endif()
endif()
if(LORIKEET_FREE_DESKTOP)
  install(FILES tools/udev/70-lorikeet.rules DESTINATION ${LORIKEET_UDEV_RULES_DIR})
  # What Debian asks of every package: its licence and its changes, the
  # latter compressed without name or time, so builds stay repeatable.
  install(FILES tools/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(tools/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog @ONLY)
  if(LORIKEET_GZIP)
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
      COMMAND ${LORIKEET_GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog > ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian/changelog.in
      VERBATIM)
    add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

set(CPACK_PACKAGE_NAME lorikeet)
set(CPACK_PACKAGE_VENDOR "The Lorikeet developers")
set(CPACK_PACKAGE_CONTACT "The Lorikeet developers <lorikeet@lorikeet.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool for the Lorikeet Famicom Disk System gadget")
# Set here, or CPack would take its generic placeholder text.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Lorikeet reads Famicom Disk System disks into image files (FDS, Game Doctor,\n"
    "BIN, RAW) and writes them back, keeps the game library in the Lorikeet\n"
    "gadget's flash, serves images to a RAM adapter and updates the gadget's\n"
    "firmware. It comes as a window (lorikeet) and a command line (lorikeet-cli).\n"
    "A udev rule lets the user at the machine use the gadget.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform
# plugins are loaded at run time, so the window names them itself (without
# them it cannot open on any display).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET lorikeet)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
