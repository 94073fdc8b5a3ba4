# Installing Tavrino as a desktop program that starts at login, and packaging it as a .deb.
#
#   cmake --install <build> [--prefix /usr]    the program, its icon, launcher, autostart entry, manual page,
#                                              copyright and changelog
#   cpack --config <build>/CPackConfig.cmake   the Debian package tavrino_<version>_<arch>.deb
#
# Included from the top-level CMakeLists.txt once the target tavrino exists.

include(GNUInstallDirs)

install(TARGETS tavrino RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- Icon: the program's one 64x64 picture, scaled to the hicolor theme's sizes at build time. ---

set(TAVRINO_ICON_PNG "${PROJECT_SOURCE_DIR}/src/app/tavrino.png" CACHE FILEPATH
    "The program's 64x64 PNG icon, which the install scales to the theme's sizes")

set(TAVRINO_ICON_SIZES 16 22 24 32 48 64 128 256)

if(EXISTS "${TAVRINO_ICON_PNG}")
  find_program(TAVRINO_CONVERT NAMES convert DOC "ImageMagick's convert, which scales the icon")
  if(NOT TAVRINO_CONVERT)
    message(FATAL_ERROR "ImageMagick's convert is needed to scale the icon: run scripts/setup.sh")
  endif()
  set(tavrino_icons)
  foreach(size IN LISTS TAVRINO_ICON_SIZES)
    set(dir "${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps")
    # -strip and the excluded chunks keep the build's date out of the files, so rebuilding changes nothing.
    add_custom_command(
      OUTPUT "${dir}/tavrino.png"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      COMMAND "${TAVRINO_CONVERT}" "${TAVRINO_ICON_PNG}" -background none -resize "${size}x${size}"
              -gravity center -extent "${size}x${size}" -strip -define png:exclude-chunks=date,time
              "PNG32:${dir}/tavrino.png"
      DEPENDS "${TAVRINO_ICON_PNG}"
      COMMENT "Scaling the icon to ${size}x${size}"
      VERBATIM)
    list(APPEND tavrino_icons "${dir}/tavrino.png")
    install(FILES "${dir}/tavrino.png" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(tavrino_icons ALL DEPENDS ${tavrino_icons})
else()
  message(WARNING "No icon ${TAVRINO_ICON_PNG} (TAVRINO_ICON_PNG): the icon is not installed")
endif()

# --- Launcher in the applications menu. ---

install(FILES "${PROJECT_SOURCE_DIR}/data/tavrino.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# --- Autostart entry. ---
# Sessions read autostart entries from $XDG_CONFIG_DIRS/autostart, which is /etc/xdg/autostart unless set,
# and from ~/.config/autostart. So a system install (prefix /usr or /usr/local) puts the entry into
# /etc/xdg/autostart, and any other prefix into <prefix>/etc/xdg/autostart, from where a user copies it.
# The choice is made when installing, so `cmake --install --prefix` and cpack (prefix /usr) get it right.
# A copy always goes to <datadir>/tavrino/autostart/ for the per-user step:
#   cp <prefix>/share/tavrino/autostart/tavrino.desktop ~/.config/autostart/

set(TAVRINO_AUTOSTART_DIR "" CACHE PATH
    "Where to install the autostart entry; empty: /etc/xdg/autostart for the prefixes /usr and /usr/local, \
<prefix>/etc/xdg/autostart for others")

set(tavrino_autostart_entry "${PROJECT_SOURCE_DIR}/data/tavrino-autostart.desktop")

install(FILES "${tavrino_autostart_entry}" DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrino/autostart
        RENAME tavrino.desktop)

install(CODE "
  set(tavrino_autostart_dir \"${TAVRINO_AUTOSTART_DIR}\")
  if(NOT tavrino_autostart_dir)
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/*$\")
      set(tavrino_autostart_dir /etc/xdg/autostart)
    else()
      set(tavrino_autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
    endif()
  endif()
  file(INSTALL DESTINATION \"\${tavrino_autostart_dir}\" TYPE FILE RENAME tavrino.desktop
       FILES \"${tavrino_autostart_entry}\")
  if(NOT tavrino_autostart_dir STREQUAL \"/etc/xdg/autostart\")
    message(STATUS \"To start Tavrino at login: cp \${tavrino_autostart_dir}/tavrino.desktop ~/.config/autostart/\")
  endif()
")

# --- systemd service and timer, installed but not enabled. ---
# A run of `tavrino --recalculate` at every full hour, for stores' servers without a desktop; the
# template pair takes the option group from the instance name (tavrino-recalculate@loja2.timer).
# System units go to /lib/systemd/system for the prefix /usr (Debian's place for packages) and to
# <prefix>/lib/systemd/system for any other, which systemd reads for /usr/local; from elsewhere an
# administrator links them in (systemctl link). The units name the installed program by its full
# path, so both are settled when installing.

set(TAVRINO_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Where to install the systemd units; empty: chosen from the prefix when installing")

install(CODE "
  set(tavrino_unit_dir \"${TAVRINO_SYSTEMD_UNIT_DIR}\")
  if(NOT tavrino_unit_dir)
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/*$\")
      set(tavrino_unit_dir /lib/systemd/system)
    else()
      set(tavrino_unit_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
  endif()
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(TAVRINO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(TAVRINO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  string(REGEX REPLACE \"/+$\" \"\" TAVRINO_BINDIR \"\${TAVRINO_BINDIR}\")
  string(REGEX REPLACE \"//+\" \"/\" TAVRINO_BINDIR \"\${TAVRINO_BINDIR}\")
  set(units \"${PROJECT_BINARY_DIR}/systemd\")
  foreach(unit tavrino-recalculate.service tavrino-recalculate@.service)
    configure_file(\"${PROJECT_SOURCE_DIR}/data/systemd/\${unit}.in\" \"\${units}/\${unit}\" @ONLY)
  endforeach()
  file(INSTALL DESTINATION \"\${tavrino_unit_dir}\" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"\${units}/tavrino-recalculate.service\"
             \"${PROJECT_SOURCE_DIR}/data/systemd/tavrino-recalculate.timer\"
             \"\${units}/tavrino-recalculate@.service\"
             \"${PROJECT_SOURCE_DIR}/data/systemd/tavrino-recalculate@.timer\")
  if(NOT CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/*$\")
    message(STATUS \"For the hourly timer: systemctl link \${tavrino_unit_dir}/tavrino-recalculate.service \${tavrino_unit_dir}/tavrino-recalculate.timer\")
  endif()
")

# --- Manual page, copyright and changelog. ---
# The copyright file is LICENSE in Debian's machine-readable format. The manual page and the changelog are
# compressed as Debian wants them: gzip -9, and -n keeps the name and time out, so rebuilding changes nothing.
# The changelog is in Debian's format and, the package being built from this tree alone (a native package),
# is installed as changelog.gz.

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" tavrino_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT tavrino_license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission .*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) ...\" followed by the licence's text")
endif()
set(TAVRINO_COPYRIGHT "${CMAKE_MATCH_1}")
# In the copyright file the text is indented by one space, and an empty line is a lone '.'.
string(REPLACE "\n\n" "\n.\n" tavrino_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " TAVRINO_LICENSE_TEXT " ${tavrino_license_text}")
configure_file("${PROJECT_SOURCE_DIR}/data/debian/copyright.in" "${PROJECT_BINARY_DIR}/doc/copyright" @ONLY)

find_program(TAVRINO_GZIP NAMES gzip REQUIRED DOC "gzip, which compresses the manual page and the changelog")
set(tavrino_compressed)
foreach(source IN ITEMS data/tavrino.1 data/debian/changelog)
  cmake_path(GET source FILENAME name)
  set(copy "${PROJECT_BINARY_DIR}/doc/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/${source}" "${copy}"
    COMMAND "${TAVRINO_GZIP}" -9nf "${copy}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND tavrino_compressed "${copy}.gz")
endforeach()
add_custom_target(tavrino_docs ALL DEPENDS ${tavrino_compressed})

install(FILES "${PROJECT_BINARY_DIR}/doc/tavrino.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/doc/copyright" "${PROJECT_BINARY_DIR}/doc/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- Debian package. ---

set(TAVRINO_PACKAGE_MAINTAINER "Tavrino maintainers <maintainers@tavrino.example>" CACHE STRING
    "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrino)
set(CPACK_PACKAGE_VENDOR Tavrino)
set(CPACK_PACKAGE_CONTACT "${TAVRINO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hourly stock recalculation for a store's MariaDB database")
# The long description: lines of at most 80 characters, as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrino lives in the desktop's notification area. Every full hour, and whenever\n\
its Recalcular button is pressed, it recomputes the stock of every grid item in\n\
the store's database from the latest inventory and the purchases, exchanges,\n\
cancelled orders and sales since then. It starts by itself at every sign-in.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRINO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (Qt 6 Widgets, libmariadb, ...) come from dpkg-shlibdeps. Qt loads its
# platform plugin at run time, so no linked library names it: without qt6-qpa-plugins the window cannot open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the buttons of a box, the file dialog, a text field's menu) in Portuguese:
# qtbase_pt_BR.qm, which no linked library names either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# A file in /etc is a conffile: an administrator may edit or delete the autostart entry and upgrades respect
# that; purging the package removes it. Its TryExec keeps a left-over entry inert once the program is gone.
if(TAVRINO_AUTOSTART_DIR)
  set(tavrino_autostart_conffile "${TAVRINO_AUTOSTART_DIR}/tavrino.desktop")
else()
  set(tavrino_autostart_conffile /etc/xdg/autostart/tavrino.desktop)
endif()
file(WRITE "${PROJECT_BINARY_DIR}/debian/conffiles" "${tavrino_autostart_conffile}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
