# Installs the build BUILD_DIR twice, into SCRATCH/prefix with --prefix and
# into SCRATCH/destdir with DESTDIR and the prefix /usr, and checks each time
# that exactly the PROGRAMS land in BINDIR, the PAGES compressed in
# MANDIR/man1 and the documentation in DOCDIR (all as the build configured
# them: the copyright file, changelog.gz, the README and every file under
# EXAMPLES): programs executable, pages carrying VERSION and free of groff
# warnings, the library viewer able to read the sample library.
if(IS_ABSOLUTE "${BINDIR}" OR IS_ABSOLUTE "${MANDIR}" OR IS_ABSOLUTE "${DOCDIR}")
  message(FATAL_ERROR "the check needs install directories relative to the prefix")
endif()

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "," ";" PAGES "${PAGES}")
set(expected "")
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected "${BINDIR}/${program}")
endforeach()
foreach(page IN LISTS PAGES)
  list(APPEND expected "${MANDIR}/man1/${page}.gz")
endforeach()
foreach(document copyright changelog.gz README.md)
  list(APPEND expected "${DOCDIR}/${document}")
endforeach()
file(GLOB_RECURSE examples LIST_DIRECTORIES false RELATIVE "${EXAMPLES}" "${EXAMPLES}/*")
foreach(example IN LISTS examples)
  list(APPEND expected "${DOCDIR}/examples/${example}")
endforeach()
list(SORT expected)
find_program(gzip gzip REQUIRED)

function(check_installed root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT found)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found_lines "${found}")
    string(REPLACE ";" "\n  " expected_lines "${expected}")
    message(FATAL_ERROR "installed under ${root}:\n  ${found_lines}\nexpected:\n  ${expected_lines}")
  endif()
  foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND test -x "${root}/${BINDIR}/${program}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${root}/${BINDIR}/${program} is not executable")
    endif()
  endforeach()
  foreach(page IN LISTS PAGES)
    set(path "${SCRATCH}/${page}")
    execute_process(COMMAND ${gzip} -dc "${root}/${MANDIR}/man1/${page}.gz" OUTPUT_FILE "${path}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${page}.gz does not decompress: ${status}")
    endif()
    file(STRINGS "${path}" title REGEX "^\\.TH ")
    if(NOT title MATCHES " ${VERSION}\"" OR title MATCHES "@")
      message(FATAL_ERROR "${page} does not carry the version ${VERSION}: ${title}")
    endif()
    find_program(groff groff)
    if(groff)
      execute_process(COMMAND ${groff} -man -Tutf8 -ww -z "${path}"
                      RESULT_VARIABLE status ERROR_VARIABLE warnings)
      if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "groff finds fault with ${page}: ${warnings}")
      endif()
    endif()
  endforeach()
  # The programs print the same version as their pages carry.
  foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND "${root}/${BINDIR}/${program}" --version
                    RESULT_VARIABLE status OUTPUT_VARIABLE printed)
    if(NOT status EQUAL 0 OR NOT printed STREQUAL "${program} ${VERSION}\n")
      message(FATAL_ERROR "${program} --version printed \"${printed}\" (status ${status}), not ${program} ${VERSION}")
    endif()
  endforeach()
  execute_process(COMMAND "${root}/${BINDIR}/desctidy-dump" "${SAMPLE_LIBRARY}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT listing MATCHES "GAMES.DIR" OR NOT listing MATCHES "extended.dat")
    message(FATAL_ERROR "the installed desctidy-dump cannot list the sample library: ${status} ${errors}")
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")

set(prefix "${SCRATCH}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix ${prefix} failed: ${status}")
endif()
check_installed("${prefix}")

set(destdir "${SCRATCH}/destdir")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${destdir}"
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DESTDIR=${destdir} cmake --install --prefix /usr failed: ${status}")
endif()
file(GLOB outside LIST_DIRECTORIES true RELATIVE "${destdir}" "${destdir}/*")
if(NOT outside STREQUAL "usr")
  message(FATAL_ERROR "DESTDIR install put ${outside} at the top of ${destdir}, not only usr")
endif()
check_installed("${destdir}/usr")

file(REMOVE_RECURSE "${SCRATCH}")
