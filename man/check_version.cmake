# The project's version VERSION is the one release in CHANGELOG (its newest
# heading), and no committed manual page writes a version of its own: the
# build adds it to the footer of each .TH line.
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
list(GET headings 0 newest)
if(NOT newest MATCHES "^## ${VERSION}( |$)")
  message(FATAL_ERROR "the newest heading of CHANGELOG.md is \"${newest}\", not version ${VERSION}")
endif()
string(REPLACE "," ";" PAGES "${PAGES}")
foreach(page IN LISTS PAGES)
  file(STRINGS "${PAGE_DIR}/${page}" title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"[a-z]+\" \"User Commands\"$")
    message(FATAL_ERROR "man/${page} writes a version in \"${title}\": the build adds it")
  endif()
endforeach()
