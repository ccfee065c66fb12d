# Builds the Debian package of the build BUILD_DIR with cpack in SCRATCH and
# checks that it holds exactly the files that cmake --install installs into
# /usr (through DESTDIR), with the version VERSION, a section and a
# description; then, where lintian is installed, that lintian finds no error
# and no warning in it. The one exception is the placeholder of the
# Maintainer field while it is still there (PLACEHOLDER_MAINTAINER true):
# its address, also the changelog's signature, is the owner's to set.
find_program(dpkg_deb dpkg-deb)
if(NOT dpkg_deb)
  message(FATAL_ERROR "dpkg-deb is needed to look into the package (apt-get install dpkg)")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

execute_process(COMMAND cpack -G DEB -B "${SCRATCH}/package" --config "${BUILD_DIR}/CPackConfig.cmake"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages "${SCRATCH}/package/desctidy_${VERSION}_*.deb")
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB made no desctidy_${VERSION}_*.deb (status ${status}):\n${output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${SCRATCH}/destdir"
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${SCRATCH}/destdir failed: ${status}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${SCRATCH}/destdir" "${SCRATCH}/destdir/*")
list(TRANSFORM installed PREPEND "/")
list(SORT installed)

# dpkg-deb --contents lists directories too (ending in "/"): only the files count.
execute_process(COMMAND ${dpkg_deb} --contents ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(packaged "")
foreach(line IN LISTS listing)
  string(REGEX REPLACE "^.* \\./" "/" path "${line}")
  string(REGEX REPLACE " -> .*$" "" path "${path}")
  if(NOT path MATCHES "/$")
    list(APPEND packaged "${path}")
  endif()
endforeach()
list(SORT packaged)
if(NOT packaged STREQUAL installed)
  string(REPLACE ";" "\n  " packaged_lines "${packaged}")
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  message(FATAL_ERROR "the package holds:\n  ${packaged_lines}\ncmake --install installs:\n  ${installed_lines}")
endif()

foreach(field Package Version Section Architecture Maintainer Description)
  execute_process(COMMAND ${dpkg_deb} --field ${packages} ${field} OUTPUT_VARIABLE value)
  string(STRIP "${value}" value)
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field} field")
  endif()
  set(field_${field} "${value}")
endforeach()
if(NOT field_Package STREQUAL "desctidy" OR NOT field_Version STREQUAL "${VERSION}")
  message(FATAL_ERROR "the package is ${field_Package} ${field_Version}, not desctidy ${VERSION}")
endif()
list(LENGTH packaged file_count)
message(STATUS "${packages}: ${file_count} files, the same as cmake --install")

find_program(lintian lintian)
if(lintian)
  set(suppressed "")
  if(PLACEHOLDER_MAINTAINER)
    set(suppressed --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
  endif()
  execute_process(COMMAND ${lintian} --fail-on error,warning ${suppressed} ${packages}
                  RESULT_VARIABLE status OUTPUT_VARIABLE findings ERROR_VARIABLE lintian_errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds fault with the package (status ${status}):\n${findings}${lintian_errors}")
  endif()
  message(STATUS "lintian: no error and no warning")
else()
  message(STATUS "lintian is not installed: the package is not checked with it (apt-get install lintian)")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
