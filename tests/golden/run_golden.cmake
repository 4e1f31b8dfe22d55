# Converts a copy of INPUT with poiwerk-cli in MODE inside WORK and compares
# the output file with EXPECTED, byte for byte. With REPORT the run reports
# its changed lines, and standard error holds nothing but such lines.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${INPUT}" "${WORK}/liste.asc")

set(options --yes)
if(REPORT)
  list(APPEND options --report)
endif()
execute_process(COMMAND ${EMULATOR} "${CLI}" ${options} ${MODE} liste.asc
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Content behind a byte 26 is not converted, and the tool says so; in asc
# the scratch file, which holds it, stays.
set(expected_err "")
if(NOT LEFT_OUT EQUAL 0)
  set(expected_err "poiwerk-cli: liste.asc: ${LEFT_OUT} Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt")
  if(MODE STREQUAL "asc")
    string(APPEND expected_err "; die vollständige Liste steht in liste.txt\n")
  else()
    string(APPEND expected_err "; sie stehen weiter in der Eingabe\n")
  endif()
endif()
if(REPORT)
  string(REGEX REPLACE "liste\\.asc:[0-9]+: [^\n]*\n" "" unreported "${err}")
  if(unreported STREQUAL err)
    message(FATAL_ERROR "poiwerk-cli --report ${MODE} reported no line")
  endif()
  set(err "${unreported}")
endif()
if(NOT status EQUAL 0 OR NOT err STREQUAL expected_err)
  message(FATAL_ERROR "poiwerk-cli ${MODE} failed (${status}): ${err}")
endif()

if(MODE STREQUAL "asc")
  set(output liste.asc)
else()
  set(output liste.csv)
endif()
# (execute_process hands over a CR LF line end, as on Windows, as LF.)
if(NOT out MATCHES "^${output}: [0-9]+ POIs, [0-9]+ Kommentarzeilen\n$")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${output}" "${EXPECTED}"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${WORK}/${output} differs from ${EXPECTED}")
endif()

file(GLOB left RELATIVE "${WORK}" "${WORK}/*")
list(SORT left)
set(expected_files liste.asc)
if(NOT MODE STREQUAL "asc")
  list(APPEND expected_files liste.csv)
elseif(NOT LEFT_OUT EQUAL 0)
  list(APPEND expected_files liste.txt)
endif()
if(NOT left STREQUAL expected_files)
  message(FATAL_ERROR "files left: ${left}")
endif()
file(REMOVE_RECURSE "${WORK}")
