# The emoji table (categories, texts, search keywords) is generated at build
# time from Debian's Unicode data: unicode-data for the emoji themselves and
# unicode-cldr-core for the English and Russian keywords (scripts/deps
# installs both). The generated source lives in the build tree only.

set(QUORVELIN_EMOJI_TEST_FILE "/usr/share/unicode/emoji/emoji-test.txt"
  CACHE FILEPATH "Unicode emoji-test.txt (Debian package unicode-data)")
set(QUORVELIN_CLDR_ANNOTATIONS_DIR "/usr/share/unicode/cldr/common"
  CACHE PATH "CLDR common folder holding annotations/ (Debian package unicode-cldr-core)")

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "The emoji table needs python3 to be generated: run scripts/deps")
endif()

if(NOT EXISTS "${QUORVELIN_EMOJI_TEST_FILE}")
  message(FATAL_ERROR "Emoji data not found: ${QUORVELIN_EMOJI_TEST_FILE}. "
    "Install the Debian package unicode-data (scripts/deps) or set QUORVELIN_EMOJI_TEST_FILE.")
endif()

set(_quorvelin_emoji_annotations)
foreach(_lang en ru)
  foreach(_kind annotations annotationsDerived)
    set(_file "${QUORVELIN_CLDR_ANNOTATIONS_DIR}/${_kind}/${_lang}.xml")
    if(NOT EXISTS "${_file}")
      message(FATAL_ERROR "Emoji keywords not found: ${_file}. "
        "Install the Debian package unicode-cldr-core (scripts/deps) or set QUORVELIN_CLDR_ANNOTATIONS_DIR.")
    endif()
    list(APPEND _quorvelin_emoji_annotations "${_file}")
  endforeach()
endforeach()

# Adds the generated table to `target`.
function(quorvelin_emoji_table target)
  set(_script "${PROJECT_SOURCE_DIR}/cmake/emoji/generate_emoji_table.py")
  set(_output "${CMAKE_CURRENT_BINARY_DIR}/generated/emoji_table_data.cpp")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
    COMMAND Python3::Interpreter "${_script}"
      --emoji-test "${QUORVELIN_EMOJI_TEST_FILE}"
      --annotations ${_quorvelin_emoji_annotations}
      --output "${_output}"
    DEPENDS "${_script}" "${QUORVELIN_EMOJI_TEST_FILE}" ${_quorvelin_emoji_annotations}
    COMMENT "Generating the emoji table"
    VERBATIM)
  target_sources(${target} PRIVATE "${_output}")
  # One large table: kept out of the unity batches and the precompiled header.
  set_source_files_properties("${_output}" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()
