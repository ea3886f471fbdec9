# Fails when a source file under ROOT/DIR includes a header under
# ROOT/FORBIDDEN, written from the include root or relative to the file:
#   cmake -DROOT=<src/app> -DDIR=presentation/widgets
#         -DFORBIDDEN=presentation/screens -P check_includes.cmake
# The test suite runs it, so a layer that must not know another stays so.
# ALLOWED (optional, "|"-separated folders or files under ROOT) names files that may.
foreach(_var ROOT DIR FORBIDDEN)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "check_includes: ${_var} is not set")
  endif()
endforeach()

cmake_path(ABSOLUTE_PATH ROOT NORMALIZE)
cmake_path(APPEND ROOT ${FORBIDDEN} OUTPUT_VARIABLE _forbidden)

file(GLOB_RECURSE _files ${ROOT}/${DIR}/*.h ${ROOT}/${DIR}/*.cpp)
if(NOT _files)
  # A moved or misspelt folder would otherwise pass unchecked.
  message(FATAL_ERROR "check_includes: no sources under ${ROOT}/${DIR}")
endif()

string(REPLACE "|" ";" _allowed "${ALLOWED}")
set(_found "")
set(_checked 0)
foreach(_file IN LISTS _files)
  set(_skip FALSE)
  foreach(_folder IN LISTS _allowed)
    cmake_path(APPEND ROOT ${_folder} OUTPUT_VARIABLE _allowed_root)
    cmake_path(IS_PREFIX _allowed_root ${_file} NORMALIZE _inside_allowed)
    if(_inside_allowed)
      set(_skip TRUE)
    endif()
  endforeach()
  if(_skip)
    continue()
  endif()
  math(EXPR _checked "${_checked} + 1")
  file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  cmake_path(GET _file PARENT_PATH _here)
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(_included ${CMAKE_MATCH_1})
    # Where the compiler would look: next to the file, then the include root.
    foreach(_base ${_here} ${ROOT})
      cmake_path(APPEND _base ${_included} OUTPUT_VARIABLE _candidate)
      cmake_path(NORMAL_PATH _candidate)
      cmake_path(IS_PREFIX _forbidden ${_candidate} _inside)
      if(_inside AND EXISTS ${_candidate})
        file(RELATIVE_PATH _where ${ROOT} ${_file})
        list(APPEND _found "${_where}: ${_included}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_found)
  list(JOIN _found "\n  " _report)
  message(FATAL_ERROR "Files under ${DIR} include ${FORBIDDEN}:\n  ${_report}")
endif()
message(STATUS "${_checked} files under ${DIR}; none includes ${FORBIDDEN}")
