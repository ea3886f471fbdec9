# Warnings as errors, unity batches and shared precompiled headers for the
# project's own targets.

# Unity builds: each target compiles its sources in batches of a dozen, which is
# most of what keeps a cold build short. It is the default on purpose: two .cpp
# files of one target that define the same file-local name (anonymous namespace
# or static) then fail the build at once instead of on somebody else's machine.
# Give such helpers distinct names, or move a shared one into a header; and
# keep `using namespace` out of .cpp files' global scope. A batch size of 0
# (one batch per target) checks every pair of files of a target at once.
option(QUORVELIN_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(QUORVELIN_UNITY_BATCH_SIZE 12 CACHE STRING "Sources per unity batch (0: one per target)")
# Test files share most of their fixtures' headers and template code, which a
# batch compiles once: batches of 24 took a third less compiler time than 12
# for the presentation tests, at about 2 GB per compiler.
set(QUORVELIN_TEST_UNITY_BATCH_SIZE 24 CACHE STRING "Sources per unity batch of a test target (0: one per target)")

# moc, called through a script that leaves out the compiler's implicit include
# folders (cmake/moc.in).
get_target_property(_moc Qt6::moc IMPORTED_LOCATION)
if(NOT _moc)
  get_target_property(_moc Qt6::moc IMPORTED_LOCATION_RELEASE)
endif()
set(_skipped "")
foreach(_dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(_skipped)
    string(APPEND _skipped "|")
  endif()
  string(APPEND _skipped "'-I${_dir}'")
endforeach()
if(_moc AND _skipped)
  set(QUORVELIN_MOC ${CMAKE_BINARY_DIR}/quorvelin_moc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/moc.in ${QUORVELIN_MOC} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

function(quorvelin_target target)
  if(QUORVELIN_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${QUORVELIN_MOC})
  endif()
  # A program's AUTOMOC file is empty (its classes' moc output is included by
  # its .cpp files); with the precompiled header it took 1.5-2.5 s to compile
  # nothing, some forty times a build. Keep it empty: a header of a program
  # with a Q_OBJECT gets its moc output included by the .cpp that uses it.
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    get_target_property(_binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror
    -Wno-error=deprecated-declarations)
  if(QUORVELIN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVELIN_UNITY_BATCH_SIZE})
    # In a batch every .cpp is an included file, so GCC takes the file-local
    # types one of them uses in a class for an ODR hazard of a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  qcoro_enable_coroutines()
endfunction()

# Precompiled headers are built once per group by a donor target and reused by
# every target of the group. GCC only accepts one when each macro defined on the
# command line that built it is defined the same way where it is used, and when
# the code generation flags match; so a donor links the Qt modules that every
# member of its group links, and defines nothing of its own (an object library
# has no <target>_EXPORTS). A mismatch is an -Winvalid-pch error, never a silent
# slow build.
function(quorvelin_pch_donor name header)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/donor.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${header})
  quorvelin_target(${name})
  if(name STREQUAL "quorvelin_pch_tests")
    quorvelin_test_code(${name})
  endif()
endfunction()

# Test code (the suites, their fakes, the benchmarks' harness) spends little
# of the suite's time itself: in the Lean build it is compiled without
# optimisation, which takes a fifth less time than -O1. The code under test
# keeps its flags. Every target on the tests' precompiled header gets it, so
# the header and its users agree.
# -DQUORVELIN_TEST_CODE_O0=OFF keeps -O1 for them too (benchmark figures
# without the harness's own share).
option(QUORVELIN_TEST_CODE_O0 "Compile test code without optimisation in the Lean build" ON)
function(quorvelin_test_code target)
  if(QUORVELIN_TEST_CODE_O0)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Lean>:-O0>)
  endif()
endfunction()

# A test program or benchmark program compiled in the larger test batches.
function(quorvelin_test_batches target)
  if(QUORVELIN_UNITY_BUILD AND QUORVELIN_UNITY_BATCH_SIZE GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${QUORVELIN_TEST_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Core, domain and data: no widgets.
quorvelin_pch_donor(quorvelin_pch_core ${PROJECT_SOURCE_DIR}/cmake/pch/core.h
  Qt6::Core Qt6::Network Qt6::DBus QCoro6::Core)
# Theme, presentation, App and the host program.
quorvelin_pch_donor(quorvelin_pch_widgets ${PROJECT_SOURCE_DIR}/cmake/pch/widgets.h
  Qt6::Core Qt6::Network Qt6::DBus Qt6::Gui Qt6::Widgets QCoro6::Core)

function(quorvelin_use_pch target group)
  target_precompile_headers(${target} REUSE_FROM quorvelin_pch_${group})
  if(group STREQUAL "tests")
    quorvelin_test_code(${target})
  endif()
endfunction()

# Adds a library of one layer: every source under `dir` is compiled into it.
# `pch` names the precompiled header group (core or widgets).
function(quorvelin_library name type dir pch)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  add_library(${name} ${type} ${_sources})
  if(type STREQUAL "SHARED")
    # A layer's calls to its own functions stay inside it. Otherwise the
    # template code it instantiates (QHash, QList, ...) binds to the copy in
    # whatever executable loads it: a test or benchmark compiled at -O0 then
    # ran the layer's containers unoptimised (the message store's history
    # load took 30 ms instead of 17). Data symbols stay shared.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  # A class's moc output compiles with its source, in that source's unity
  # batch: the source ends with #include "moc_<name>.cpp". Left to AUTOMOC it
  # goes into one file per library that a single core compiles alone.
  foreach(_header IN LISTS _sources)
    if(NOT _header MATCHES "\\.h$")
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" _source "${_header}")
    if(NOT EXISTS "${_source}")
      continue()
    endif()
    file(STRINGS "${_header}" _meta REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(NOT _meta)
      continue()
    endif()
    get_filename_component(_base "${_header}" NAME_WE)
    file(STRINGS "${_source}" _included REGEX "^#include \"moc_${_base}\\.cpp\"")
    if(NOT _included)
      message(FATAL_ERROR "${_source}: end it with #include \"moc_${_base}.cpp\" (its header declares a Q_OBJECT)")
    endif()
  endforeach()
  # Pictures and icons of a layer are compiled in from its .qrc files.
  set_target_properties(${name} PROPERTIES AUTORCC ON)
  quorvelin_target(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/app)
  quorvelin_use_pch(${name} ${pch})
endfunction()
