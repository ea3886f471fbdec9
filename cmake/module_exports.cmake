# Writes a linker dynamic list naming every symbol MODULE leaves undefined.
# Linked with it, a program exports those of them it defines, and only those.
# Usage: cmake -DNM=<nm> -DMODULE=<module.so> -DOUTPUT=<list> -P module_exports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${MODULE}
  OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX REPLACE "@[^\n]*" "" _symbols "${_symbols}")
string(REGEX REPLACE "\n+$" "" _symbols "${_symbols}")
string(REPLACE "\n" ";\n  " _symbols "${_symbols}")
file(WRITE ${OUTPUT}.new "{\n  ${_symbols};\n};\n")
# Rewritten only when it changes, so an unchanged list relinks nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
