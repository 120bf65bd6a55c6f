# What a user gets besides the programs and their manual pages, under
# share/doc/dozid: the README, the house rules and design notes (HACKING.md),
# the figures (bench/README.md), the licence, and for Debian's rules a
# machine-readable copyright file (made from LICENSE, so the two cannot
# drift apart) and the changelog, gzipped.
#
# The maintainer of the packages: the project, at the address given by the
# packager (DOZID_MAINTAINER, or Debian's DEBFULLNAME and DEBEMAIL).
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(dozid_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(dozid_default_maintainer "The dozid project <$ENV{DEBEMAIL}>")
  endif()
else()
  # No address of its own: the reserved .invalid domain says so plainly
  # instead of pointing at someone else's.
  set(dozid_default_maintainer "The dozid project <maintainers@dozid.invalid>")
endif()
set(DOZID_MAINTAINER "${dozid_default_maintainer}"
    CACHE STRING "The packages' maintainer: name <address>")
# The release's date, as the manual pages carry it.
set(DOZID_RELEASE_DATE "Mon, 14 Dec 2026 00:00:00 +0000")

# copyright: the Debian format 1.0, the licence text of LICENSE after its
# copyright line, each line indented by one space and empty ones as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE dozid_licence_lines)
set(dozid_holder "")
set(dozid_licence "")
set(dozid_in_text FALSE)
foreach(line IN LISTS dozid_licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(dozid_holder "${CMAKE_MATCH_1}")
    set(dozid_in_text TRUE)
  elseif(dozid_in_text)
    if(line STREQUAL "")
      string(APPEND dozid_licence " .\n")
    else()
      string(APPEND dozid_licence " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" dozid_licence "${dozid_licence}")
if(dozid_holder STREQUAL "" OR dozid_licence STREQUAL "")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence text")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: dozid\n"
     "\n"
     "Files: *\n"
     "Copyright: ${dozid_holder}\n"
     "License: Expat\n"
     "${dozid_licence}")

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(dozid_docs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
               ${CMAKE_BINARY_DIR}/doc/copyright)
if(DOZID_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${DOZID_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/changelog -c > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    COMMENT "gzip -9n changelog")
  add_custom_target(dozid_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  list(APPEND dozid_docs ${CMAKE_BINARY_DIR}/doc/changelog.gz)
else()
  list(APPEND dozid_docs ${CMAKE_BINARY_DIR}/doc/changelog)
endif()
install(FILES ${dozid_docs} ${PROJECT_SOURCE_DIR}/HACKING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README points at both by these paths.
install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench)
