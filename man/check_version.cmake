# The project's version VERSION is the one release in CHANGELOG (its newest
# heading) and the one every committed manual page leaves for the build to
# fill in (@PROJECT_VERSION@ in its .TH line).
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
list(GET headings 0 newest)
if(NOT newest MATCHES "^## ${VERSION}( |$)")
  message(FATAL_ERROR "the newest heading of CHANGELOG.md is \"${newest}\", not version ${VERSION}")
endif()
string(REPLACE "," ";" PAGES "${PAGES}")
foreach(page IN LISTS PAGES)
  file(STRINGS "${PAGE_DIR}/${page}" title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"[a-z]+ @PROJECT_VERSION@\"")
    message(FATAL_ERROR "man/${page} writes its own version in \"${title}\": use @PROJECT_VERSION@")
  endif()
endforeach()
