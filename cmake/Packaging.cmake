# Installation of the documentation and desktop files, and the Debian
# package (cpack -G DEB in the build folder, or scripts/make-deb.sh).
include(GNUInstallDirs)

# Man pages, compressed as Debian wants them (gzip -9n: no name, no time).
find_program(POIWERK_GZIP gzip)
function(poiwerk_gzip_install source destination)
  get_filename_component(name "${source}" NAME)
  set(output "${CMAKE_BINARY_DIR}/gz/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/gz"
    COMMAND ${POIWERK_GZIP} -9nc "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "gz_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${destination}")
endfunction()

if(POIWERK_GZIP)
  poiwerk_gzip_install("${PROJECT_SOURCE_DIR}/man/poiwerk-cli.1" "${CMAKE_INSTALL_MANDIR}/man1")
  if(POIWERK_BUILD_UI)
    poiwerk_gzip_install("${PROJECT_SOURCE_DIR}/man/poiwerk.1" "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  poiwerk_gzip_install("${PROJECT_SOURCE_DIR}/packaging/changelog.Debian" "${CMAKE_INSTALL_DATADIR}/doc/poiwerk")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/poiwerk")

# The German guide, the one the Windows zip has (there with a byte-order mark
# and CR LF, see scripts/package-windows.sh), and the sample list it speaks
# of beside it, both as they are, for users to read and copy.
function(poiwerk_configure_guide output)
  set(VERSION "${PROJECT_VERSION}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/LIESMICH.txt" "${output}" @ONLY)
endfunction()
poiwerk_configure_guide("${CMAKE_BINARY_DIR}/doc/LIESMICH.txt")
install(FILES "${CMAKE_BINARY_DIR}/doc/LIESMICH.txt" "${PROJECT_SOURCE_DIR}/examples/stellplaetze-rhein.asc"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/poiwerk")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME poiwerk)

if(POIWERK_BUILD_UI)
  install(FILES "${PROJECT_SOURCE_DIR}/ui/poiwerk.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/icons/poiwerk-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME poiwerk.png)
  endforeach()
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/icons/poiwerk.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/org.example.poiwerk.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME poiwerk)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Poiwerk-Projekt")
set(CPACK_PACKAGE_CONTACT "Poiwerk-Projekt <poiwerk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert camper-van parking-spot lists for Garmin navigators")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://poiwerk.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window measures its texts in a face with Arial's widths.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary above is the first line of the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Poiwerk converts lists of parking spots for camper vans and motor homes
from the plain-text *.asc list format (one POI a line: longitude,
latitude and a quoted text) into the CSV files that Garmin's POI Loader
transfers to nuvi navigators.
.
On the way it repairs coordinates typed with a decimal comma, on which the
loader aborts, and it can divide long texts into two fields for the nuvi
660, which shows a POI on two display lines. The repaired list can also be
written back as *.asc, or as points for other devices: GPI for Garmin
devices, older ones such as the nuvi 660 too, without POI Loader (so also
from Linux; written straight onto a Garmin plugged in by USB, into its
folder Garmin/POI), GPX for phone apps and newer Garmin devices, KML for
Google Earth and Google My Maps (in parts of at most 2000 points, one a
layer), OV2 for TomTom. It reads GPX, KML, KMZ, OV2 and GPI files too,
and makes of them any of these or an *.asc list.
.
The package holds the window program poiwerk (German texts, one window
with three buttons and a menu of the other formats), the command-line
tool poiwerk-cli for batch work, a German guide and a sample list.")
include(CPack)
