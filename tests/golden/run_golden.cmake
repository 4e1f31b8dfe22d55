# Converts a copy of INPUT with poiwerk-cli in MODE inside WORK and compares
# the output file with EXPECTED, byte for byte. With REPORT the run reports
# its changed lines (and in gpx, kml, ov2 and gpi the lines that are no points),
# and standard error holds nothing but such lines. With XMLLINT and SCHEMA
# the output is also validated against SCHEMA_DIR/SCHEMA.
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
# the list as it was stays beside the new one.
set(expected_err "")
if(NOT LEFT_OUT EQUAL 0)
  set(expected_err "poiwerk-cli: liste.asc: ${LEFT_OUT} Bytes hinter dem Dateiende-Zeichen (Byte 26) nicht umgewandelt")
  if(MODE STREQUAL "asc")
    string(APPEND expected_err "; die vollständige Liste steht in liste.asc.alt\n")
  else()
    string(APPEND expected_err "; sie stehen weiter in der Eingabe\n")
  endif()
endif()
# gpx, kml, ov2, gpi: POI lines without valid coordinates are counted.
set(point_mode OFF)
if(MODE MATCHES "^(gpx|kml|ov2|gpi)$")
  set(point_mode ON)
endif()
if(point_mode AND NOT NOT_POINTS EQUAL 0)
  string(APPEND expected_err "poiwerk-cli: liste.asc: ${NOT_POINTS} POI-Zeilen ohne gültige Koordinaten nicht geschrieben (Zeilen nennt --report)\n")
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
elseif(point_mode)
  set(output liste.${MODE})
else()
  set(output liste.csv)
endif()
set(counted "POIs")
if(point_mode)
  set(counted "Punkte?")
endif()
# (execute_process hands over a CR LF line end, as on Windows, as LF.)
if(NOT out MATCHES "^${output}: [0-9]+ ${counted}, [0-9]+ Kommentarzeilen\n$")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()

if(MODE STREQUAL "gpi")
  # A GPI's creation time (bytes 16 to 19) is the file's own, made of its
  # points: GPI_TIME, little-endian, in hex. Every other byte is the
  # expected file's, which holds 0 there.
  file(READ "${WORK}/${output}" made HEX)
  file(READ "${EXPECTED}" expected HEX)
  string(SUBSTRING "${made}" 32 8 time)
  if(NOT time STREQUAL GPI_TIME)
    message(FATAL_ERROR "${WORK}/${output}: creation time ${time}, not ${GPI_TIME}")
  endif()
  string(SUBSTRING "${made}" 0 32 front)
  string(SUBSTRING "${made}" 40 -1 back)
  if(NOT "${front}00000000${back}" STREQUAL expected)
    message(FATAL_ERROR "${WORK}/${output} differs from ${EXPECTED} (beside its creation time)")
  endif()
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${output}" "${EXPECTED}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${WORK}/${output} differs from ${EXPECTED}")
  endif()
endif()

# Valid by the format's schema, whatever the expected file holds.
if(XMLLINT AND SCHEMA)
  execute_process(COMMAND "${XMLLINT}" --noout --schema "${SCHEMA_DIR}/${SCHEMA}" "${WORK}/${output}"
                  RESULT_VARIABLE invalid OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
  if(NOT invalid EQUAL 0)
    message(FATAL_ERROR "${WORK}/${output} is not valid by ${SCHEMA}: ${lint}")
  endif()
endif()

file(GLOB left RELATIVE "${WORK}" "${WORK}/*")
list(SORT left)
set(expected_files liste.asc)
if(NOT MODE STREQUAL "asc")
  list(APPEND expected_files ${output})
elseif(NOT LEFT_OUT EQUAL 0)
  list(APPEND expected_files liste.asc.alt)
endif()
if(NOT left STREQUAL expected_files)
  message(FATAL_ERROR "files left: ${left}")
endif()
if(EXISTS "${WORK}/liste.asc.alt")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/liste.asc.alt" "${INPUT}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "liste.asc.alt is not the list as it was")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
