# Writes OUTPUT, the package's changelog in Debian's format for a native
# package (one entry, the package's VERSION, signed by MAINTAINER), from the
# release notes of CHANGELOG: each release's heading and section headings
# as group lines, each item as a "*" item, backquotes dropped. The entry is
# UNRELEASED while the newest heading says "(unreleased)". Its date is the
# build's time (SOURCE_DATE_EPOCH when set, for a reproducible package).
file(STRINGS "${CHANGELOG}" lines)
set(body "")
set(started FALSE)
set(distribution unstable)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(NOT started AND line MATCHES "\\(unreleased\\)")
      set(distribution UNRELEASED)
    endif()
    set(started TRUE)
  endif()
  if(NOT started)
    continue()
  endif()
  string(REPLACE "`" "" line "${line}")
  if(line MATCHES "^##+ (.*)$")
    string(APPEND body "  [ ${CMAKE_MATCH_1} ]\n")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND body "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND body "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
    string(APPEND body "\n")
  else()
    string(APPEND body "  ${line}\n")
  endif()
endforeach()
# No blank line runs, none at the start or the end.
string(REGEX REPLACE "\n\n+" "\n\n" body "${body}")
string(REGEX REPLACE "^\n+" "" body "${body}")
string(REGEX REPLACE "\n+$" "\n" body "${body}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT}"
     "desctidy (${VERSION}) ${distribution}; urgency=medium\n\n${body}\n -- ${MAINTAINER}  ${date}\n")
