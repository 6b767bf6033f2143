# The Debian package of the client (Linux only): `bash scripts/package.sh`.
#
#   /opt/jorvessen/Jorvessen.app/Contents/MacOS/Jorvessen         the client
#   /opt/jorvessen/Jorvessen.app/Contents/MacOS/jorvessen-volume  the updater's image tool
#   /opt/jorvessen/Jorvessen.app/Contents/Resources/jconfig.ini   -> /etc/jorvessen/jconfig.ini
#   /etc/jorvessen/jconfig.ini                                    the defaults file, a conffile
#   /usr/bin/jorvessen                                            -> the client
#   /usr/share/applications/jorvessen.desktop, hicolor icon jorvessen
#
# The client reads its defaults from the bundle's Resources folder; there the
# package puts a link to the administrator's file under /etc, which dpkg
# keeps as a conffile: an upgrade leaves the deployment values in it alone,
# `dpkg -r` leaves it behind and only `dpkg -P` removes it. The reference
# server and the tests have no install rules and stay out of the package.
# The destinations are relative to the package's root (prefix "/").

set(JV_PKG_BUNDLE opt/jorvessen/Jorvessen.app)
set(JV_PKG_LINKS ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${JV_PKG_LINKS})
file(CREATE_LINK /etc/jorvessen/jconfig.ini ${JV_PKG_LINKS}/jconfig.ini SYMBOLIC)
file(CREATE_LINK /${JV_PKG_BUNDLE}/Contents/MacOS/Jorvessen ${JV_PKG_LINKS}/jorvessen SYMBOLIC)

install(TARGETS Jorvessen RUNTIME DESTINATION ${JV_PKG_BUNDLE}/Contents/MacOS)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/jorvessen-volume
        DESTINATION ${JV_PKG_BUNDLE}/Contents/MacOS)
install(FILES ${JV_PKG_LINKS}/jconfig.ini DESTINATION ${JV_PKG_BUNDLE}/Contents/Resources)
install(FILES ${JORVESSEN_DEFAULTS_FILE} DESTINATION etc/jorvessen RENAME jconfig.ini)
install(FILES ${JV_PKG_LINKS}/jorvessen DESTINATION usr/bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/jorvessen.desktop
        DESTINATION usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/icon.png
        DESTINATION usr/share/icons/hicolor/256x256/apps RENAME jorvessen.png)

set(JORVESSEN_PACKAGE_CONTACT "Jorvessen client team <client@jorvessen.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jorvessen)
set(CPACK_PACKAGE_VENDOR Jorvessen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${JORVESSEN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Jorvessen emergency notification client")
set(CPACK_PACKAGE_DESCRIPTION
    "A small always-on-top button bar with a tray icon: one click raises an alert from the\n"
    "user's site and location, and alerts pushed by the organisation's servers pop up with a\n"
    "sound, optional flashing and a chat. The deployment values (web API address,\n"
    "client-handler key and IV, chat keys) belong in /etc/jorvessen/jconfig.ini.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the client links come from dpkg-shlibdeps; what it loads at
# run time is named here: the sound back end, the fonts its windows are
# drawn in (Arial's metric twin), and a Secret Service for the login ticket
# (without one the ticket lasts for one run only).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt5multimedia5-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/linux/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
