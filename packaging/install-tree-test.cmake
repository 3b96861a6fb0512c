# Installs the build into a scratch DESTDIR under an unusual prefix and checks
# the tree: exactly the expected files, all under the prefix, and files that
# agree with each other (the desktop entry starts an installed program and
# names an installed icon, the metadata names the entry and the programs,
# every program has its manual page, the compressed files carry no time).
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DPROGRAMS=a,b -DAPP_ID=... -DBINDIR=...
#         -DMANDIR=... -DDATADIR=... -DDOCDIR=... -P install-tree-test.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(prefix opt/datalogger-test)
set(root ${SCRATCH}/root)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${root})

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

set(ENV{DESTDIR} ${root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(expected
  ${prefix}/${DATADIR}/applications/${APP_ID}.desktop
  ${prefix}/${DATADIR}/metainfo/${APP_ID}.metainfo.xml
  ${prefix}/${DATADIR}/icons/hicolor/scalable/apps/datalogger.svg
  ${prefix}/${DATADIR}/icons/hicolor/48x48/apps/datalogger.png
  ${prefix}/${DOCDIR}/copyright
  ${prefix}/${DOCDIR}/changelog.gz)
foreach(program ${PROGRAMS})
  list(APPEND expected ${prefix}/${BINDIR}/${program} ${prefix}/${MANDIR}/man1/${program}.1.gz)
endforeach()
list(SORT expected)

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT found)
foreach(f ${found})
  if(NOT f IN_LIST expected)
    if(f MATCHES "^${prefix}/")
      fail("installed but not expected: /${f}")
    else()
      fail("installed outside the prefix /${prefix}: /${f}")
    endif()
  endif()
endforeach()
foreach(f ${expected})
  if(NOT f IN_LIST found)
    fail("expected but not installed: /${f}")
  endif()
endforeach()

foreach(program ${PROGRAMS})
  set(path ${root}/${prefix}/${BINDIR}/${program})
  execute_process(COMMAND test -x ${path} RESULT_VARIABLE rc)
  if(EXISTS ${path} AND NOT rc EQUAL 0)
    fail("${program} is not executable")
  endif()
endforeach()

# A gzip header: magic, method, flags (bit 3: a stored file name), then the
# modification time, which must be zero for an identical rebuild.
foreach(program ${PROGRAMS} changelog)
  if(program STREQUAL changelog)
    set(path ${root}/${prefix}/${DOCDIR}/changelog.gz)
  else()
    set(path ${root}/${prefix}/${MANDIR}/man1/${program}.1.gz)
  endif()
  if(EXISTS ${path})
    file(READ ${path} head LIMIT 8 HEX)
    string(SUBSTRING "${head}" 0 4 magic)
    string(SUBSTRING "${head}" 6 2 flags)
    string(SUBSTRING "${head}" 8 8 mtime)
    math(EXPR named "0x${flags} & 8")
    if(NOT magic STREQUAL "1f8b")
      fail("${path} is not gzip data")
    elseif(NOT named EQUAL 0 OR NOT mtime STREQUAL "00000000")
      fail("${path} stores a file name or a time")
    endif()
  endif()
endforeach()

set(png ${root}/${prefix}/${DATADIR}/icons/hicolor/48x48/apps/datalogger.png)
if(EXISTS ${png})
  # The width and the height of the IHDR chunk, big-endian, after the
  # signature and the chunk's length and type.
  file(READ ${png} size OFFSET 16 LIMIT 8 HEX)
  if(NOT size STREQUAL "0000003000000030")
    fail("the 48-pixel icon is not 48 by 48 (IHDR size ${size})")
  endif()
endif()

set(desktop ${root}/${prefix}/${DATADIR}/applications/${APP_ID}.desktop)
if(EXISTS ${desktop})
  file(STRINGS ${desktop} exec REGEX "^Exec=")
  file(STRINGS ${desktop} icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT exec IN_LIST PROGRAMS)
    fail("the desktop entry starts '${exec}', which is not installed")
  endif()
  if(NOT icon STREQUAL "datalogger")
    fail("the desktop entry names the icon '${icon}', not the installed 'datalogger'")
  endif()
endif()

set(metainfo ${root}/${prefix}/${DATADIR}/metainfo/${APP_ID}.metainfo.xml)
if(EXISTS ${metainfo})
  file(READ ${metainfo} xml)
  if(NOT xml MATCHES "<id>${APP_ID}</id>")
    fail("the metadata's id is not ${APP_ID}")
  endif()
  if(NOT xml MATCHES "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>")
    fail("the metadata does not launch ${APP_ID}.desktop")
  endif()
  string(REGEX MATCHALL "<binary>[^<]*</binary>" binaries "${xml}")
  string(REGEX REPLACE "</?binary>" "" binaries "${binaries}")
  list(SORT binaries)
  set(programs ${PROGRAMS})
  list(SORT programs)
  if(NOT binaries STREQUAL programs)
    fail("the metadata provides '${binaries}', the installed programs are '${programs}'")
  endif()
  if(xml MATCHES "@[A-Z_]+@")
    fail("the metadata holds an unreplaced ${CMAKE_MATCH_0}")
  endif()
endif()

if(failures)
  list(JOIN found "\n  /" listing)
  message(FATAL_ERROR "install tree under ${root}:\n${failures}installed:\n  /${listing}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "install tree under /${prefix} as expected")
