# Compresses INPUT into OUTPUT as Debian wants its manual pages and
# changelogs: gzip -9 (the most), -n (no name or time stored, so the same
# input always gives the same bytes).
execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip -9nc ${INPUT} failed: ${status}")
endif()
