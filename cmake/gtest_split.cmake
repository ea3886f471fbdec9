# Read by ctest before a run (a test include file): one CTest entry per test
# suite of a GoogleTest binary, or per case, so a failure is reported under its
# own name, only that part is rerun, and the parts of a long binary run side by
# side. The binary's list is cached beside it and renewed when the binary
# changes.
#
# Variables set by the including file:
#   _split_name        prefix of the entries ("presentation_tests")
#   _split_binary      the test program
#   _split_filter      the binary's share of cases (a --gtest_filter), or empty
#   _split_per_case    ON: one entry per case; OFF: one per suite; or the
#                      suites (a list) split per case, the rest per suite
#   _split_command     what runs the binary (launchers), a list; may be empty
#   _split_args        arguments after the filter, a list
#   _split_environment ENVIRONMENT of every entry, a list
#   _split_list        where the list is cached
#   _split_waiting     regular expressions of entries that mostly wait on the
#                      wall clock: they start first and take no core; every
#                      other entry takes one (RESOURCE_GROUPS "cores:1")

if(NOT EXISTS "${_split_binary}")
  # Not built yet: one entry that fails and says so.
  add_test("${_split_name}_NOT_BUILT" "${_split_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_split_list}" OR "${_split_binary}" IS_NEWER_THAN "${_split_list}")
  set(_split_list_args --gtest_list_tests)
  if(_split_filter)
    list(APPEND _split_list_args "--gtest_filter=${_split_filter}")
  endif()
  # The binary makes its QApplication before it lists.
  set(_split_platform "$ENV{QT_QPA_PLATFORM}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(COMMAND "${_split_binary}" ${_split_list_args}
    OUTPUT_VARIABLE _split_output RESULT_VARIABLE _split_result ERROR_VARIABLE _split_error TIMEOUT 60)
  set(ENV{QT_QPA_PLATFORM} "${_split_platform}")
  if(NOT _split_result EQUAL 0)
    add_test("${_split_name}_NOT_LISTED" "${_split_name}_NOT_LISTED")
    message(WARNING "${_split_binary} did not list its tests (${_split_result}): ${_split_error}")
    return()
  endif()
  file(WRITE "${_split_list}" "${_split_output}")
endif()
file(STRINGS "${_split_list}" _split_lines)

# Lines are "Suite." then "  Case", each maybe followed by "  # GetParam() = ...".
set(_split_suites)
set(_split_suite "")
foreach(_split_line IN LISTS _split_lines)
  string(REGEX REPLACE " *#.*$" "" _split_line "${_split_line}")
  if(_split_line MATCHES "^([^ ].*)\\.$")
    set(_split_suite "${CMAKE_MATCH_1}")
    list(APPEND _split_suites "${_split_suite}")
    set("_split_cases_${_split_suite}")
  elseif(_split_line MATCHES "^  +(.+)$" AND _split_suite)
    list(APPEND "_split_cases_${_split_suite}" "${_split_suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

function(_split_add entry filter)
  add_test("${entry}" ${_split_command} "${_split_binary}" --gtest_brief=1 "--gtest_filter=${filter}" ${_split_args})
  set_tests_properties("${entry}" PROPERTIES ENVIRONMENT "${_split_environment}")
  foreach(_split_pattern IN LISTS _split_waiting)
    if(entry MATCHES "${_split_pattern}")
      # Started before the rest even without earlier runs' times.
      set_tests_properties("${entry}" PROPERTIES COST 1000)
      return()
    endif()
  endforeach()
  set_tests_properties("${entry}" PROPERTIES RESOURCE_GROUPS "cores:1")
endfunction()

foreach(_split_suite IN LISTS _split_suites)
  list(FIND _split_per_case "${_split_suite}" _split_found)
  if(_split_per_case STREQUAL "ON" OR _split_found GREATER -1)
    foreach(_split_case IN LISTS "_split_cases_${_split_suite}")
      _split_add("${_split_name}.${_split_case}" "${_split_case}")
    endforeach()
  else()
    list(JOIN "_split_cases_${_split_suite}" ":" _split_joined)
    _split_add("${_split_name}.${_split_suite}" "${_split_joined}")
  endif()
endforeach()
