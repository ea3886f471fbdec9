# Fails when a source file under ROOT/DIR includes a header under
# ROOT/FORBIDDEN, written from the include root or relative to the file:
#   cmake -DROOT=<src/app> -DDIR=presentation/widgets
#         -DFORBIDDEN=presentation/screens -P check_includes.cmake
# The test suite runs it, so a layer that must not know another stays so.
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

set(_found "")
foreach(_file IN LISTS _files)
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
list(LENGTH _files _count)
message(STATUS "${_count} files under ${DIR}; none includes ${FORBIDDEN}")
