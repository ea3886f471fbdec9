# Warnings as errors for the project's own targets, and shared precompiled headers.
function(quorvelin_target target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror
    -Wno-error=deprecated-declarations)
  qcoro_enable_coroutines()
endfunction()

# Adds a library of one layer: every source under `dir` is compiled into it.
function(quorvelin_library name type dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  add_library(${name} ${type} ${_sources})
  # Pictures and icons of a layer are compiled in from its .qrc files.
  set_target_properties(${name} PROPERTIES AUTORCC ON)
  quorvelin_target(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/app)
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
endfunction()
