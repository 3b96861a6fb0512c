# Installing and packaging: `make install`, `make package` (a Debian package
# made by CPack) and the files a desktop needs. Included from the top-level
# list after every program is defined, so that a program that exists is
# installed with its manual page and one that does not is left out.
include(GNUInstallDirs)

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# Until the project has a public home these are placeholders under a reserved
# domain; a packager sets them to the real addresses. The screenshots in the
# metadata are docs/window.png and docs/plot.png as published there.
set(DATALOGGER_APP_ID "org.example.datalogger" CACHE STRING "Reverse-DNS id of the desktop entry and the AppStream metadata")
set(DATALOGGER_HOMEPAGE "https://example.org/datalogger" CACHE STRING "The project's web page")
set(DATALOGGER_DOCS_URL "${DATALOGGER_HOMEPAGE}/docs" CACHE STRING "Web address of the docs/ folder, for the screenshots")
set(DATALOGGER_MAINTAINER "datalogger maintainers <maintainers@users.noreply.c-seed-8dd6589f.example>"
  CACHE STRING "Maintainer of the Debian package")
set(DATALOGGER_LICENSE "MIT")
# The date of this release, in both forms the metadata files want; a new
# version in project() gets its date here and its words in changelog.in.
set(DATALOGGER_RELEASE_DATE "2026-12-24")
set(DATALOGGER_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 12:00:00 +0000")

set(installed_programs datalogger datalogger-device)
if(TARGET datalogger-plot)
  list(APPEND installed_programs datalogger-plot)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go compressed, as Debian wants them; -n keeps
# the file name and time out of the archive so that a rebuild is identical.
find_program(GZIP gzip REQUIRED)
set(compressed_files)
function(datalogger_gzip source name)
  set(plain ${packaging_out}/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_files ${compressed_files} ${plain}.gz PARENT_SCOPE)
endfunction()

set(man_pages)
foreach(program ${installed_programs})
  datalogger_gzip(${packaging_dir}/man/${program}.1 ${program}.1)
  list(APPEND man_pages ${packaging_out}/${program}.1.gz)
endforeach()

configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog.in @ONLY)
datalogger_gzip(${packaging_out}/changelog.in changelog)

set(provides "")
foreach(program ${installed_programs})
  string(APPEND provides "    <binary>${program}</binary>\n")
endforeach()
string(STRIP "${provides}" provides)
set(DATALOGGER_PROVIDES "    ${provides}")
configure_file(${packaging_dir}/datalogger.metainfo.xml.in ${packaging_out}/${DATALOGGER_APP_ID}.metainfo.xml @ONLY)

add_custom_target(datalogger_packaging_files ALL DEPENDS ${compressed_files})

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/datalogger.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${DATALOGGER_APP_ID}.desktop)
install(FILES ${packaging_out}/${DATALOGGER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# datalogger-48.png is made from the SVG once and kept in the tree (the
# command is in the SVG), so that building needs no drawing tool.
install(FILES ${packaging_dir}/icons/datalogger.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_dir}/icons/datalogger-48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME datalogger.png)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cmake --install` into a scratch DESTDIR gives exactly the expected tree.
list(JOIN installed_programs "," program_names)
add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSCRATCH=${PROJECT_BINARY_DIR}/install-tree-test
    -DPROGRAMS=${program_names}
    -DAPP_ID=${DATALOGGER_APP_ID}
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DMANDIR=${CMAKE_INSTALL_MANDIR}
    -DDATADIR=${CMAKE_INSTALL_DATADIR}
    -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
    -P ${packaging_dir}/install-tree-test.cmake)
set_tests_properties(install_tree PROPERTIES TIMEOUT 120)

# ---- The Debian package ----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME datalogger)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "datalogger maintainers")
set(CPACK_PACKAGE_CONTACT "${DATALOGGER_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record voltage samples from a serial device and plot them")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"datalogger records what a measuring device sends over a serial line, one
byte per voltage sample, in a capture log, and plots a recorded capture as
red, oscilloscope-like traces on a grid of two panels from 0 V to 5 V, six
sweeps to a page. Any baud rate can be typed, non-standard ones included.

The package also holds datalogger-device, a simulated device that serves a
pseudo-terminal with sine, square, triangle or sawtooth sweeps, so that the
program can be tried without hardware.")
if(TARGET datalogger-plot)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

datalogger-plot shows a capture page by page in a viewer, follows a capture
while it is written, and exports pages as PNG or PDF and samples as CSV.")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's layout was made for the widths of Liberation Sans; Qt itself
# dlopens its platform plugins from libqt6gui6, which the libraries pull in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation | fonts-liberation2")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
