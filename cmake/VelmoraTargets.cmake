# Helpers that give every folder of the tree the same shape: one library per source folder,
# one test program per test folder. Sources are collected from the folder (and its platform/
# subfolder) so that adding a file needs no edit here.

set(VELMORA_WARNINGS -Wall -Wextra)

# velmora_library(<target> FOLDER <dir> [DEPS <targets...>])
function(velmora_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.c" "${ARG_FOLDER}/platform/*.cpp")
  # A folder's main.cpp is the entry of its program, not part of its library.
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _sources)
    # A folder whose first sources have not arrived yet still passes its dependencies on.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${ARG_FOLDER}" "${ARG_FOLDER}/platform")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC "${ARG_FOLDER}" "${ARG_FOLDER}/platform")
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_test(<target> FOLDER <dir> DEPS <targets...> [SUBFOLDERS <names...>] [TIMEOUT <seconds>])
# The *Test.cpp files of the folder and of its SUBFOLDERS form the program <target> (one program
# for the tests of a library split into sub-folders; each folder's headers are visible to all); its *SlowTest.cpp files (tests that run
# for more than a few seconds) form <target>_slow, labelled "slow" in ctest. Other .cpp files of the
# folder (fixtures, fakes) are compiled once, into an object library both link (so they may not
# depend on a definition given to only one of the two programs). Tests are listed when ctest runs, so listing
# needs no display. Their main is tests/support/VelmoraTestMain.cpp (SIGPIPE ignored first), unless
# a folder's program brings its own. TIMEOUT is ctest's limit for each test (300 s unless given):
# a stop for a test that hangs, far above what a test takes on a loaded machine.
function(velmora_test target)
  cmake_parse_arguments(ARG "" "FOLDER;TIMEOUT" "DEPS;SUBFOLDERS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(_folders "${ARG_FOLDER}")
  foreach(_sub IN LISTS ARG_SUBFOLDERS)
    list(APPEND _folders "${ARG_FOLDER}/${_sub}")
  endforeach()
  set(_all "")
  foreach(_dir IN LISTS _folders)
    file(GLOB _found CONFIGURE_DEPENDS "${_dir}/*.cpp")
    list(APPEND _all ${_found})
  endforeach()
  if(NOT _all)
    return()
  endif()
  set(_fast "")
  set(_slow "")
  set(_support "")
  foreach(_f IN LISTS _all)
    if(_f MATCHES "SlowTest\\.cpp$")
      list(APPEND _slow "${_f}")
    elseif(_f MATCHES "Test\\.cpp$")
      list(APPEND _fast "${_f}")
    else()
      list(APPEND _support "${_f}")
    endif()
  endforeach()
  set(_shared "")
  if(_support AND _fast AND _slow)
    add_library(${target}_support OBJECT ${_support})
    target_compile_options(${target}_support PRIVATE ${VELMORA_WARNINGS})
    target_include_directories(${target}_support PRIVATE ${_folders} "${PROJECT_SOURCE_DIR}/tests/support")
    target_compile_definitions(${target}_support PRIVATE
      VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      VELMORA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    target_link_libraries(${target}_support PRIVATE ${ARG_DEPS} GTest::gmock Threads::Threads)
    set(_shared $<TARGET_OBJECTS:${target}_support>)
    set(_support "")
  endif()
  foreach(_kind fast slow)
    if(_kind STREQUAL "fast")
      set(_name ${target})
      set(_label "fast")
    else()
      set(_name ${target}_slow)
      set(_label "slow")
    endif()
    if(NOT _${_kind})
      continue()
    endif()
    add_executable(${_name} ${_${_kind}} ${_support} ${_shared})
    target_compile_options(${_name} PRIVATE ${VELMORA_WARNINGS})
    target_include_directories(${_name} PRIVATE ${_folders} "${PROJECT_SOURCE_DIR}/tests/support")
    target_compile_definitions(${_name} PRIVATE
      VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      VELMORA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    target_link_libraries(${_name} PRIVATE ${ARG_DEPS} GTest::gmock velmora_test_main Threads::Threads)
    gtest_discover_tests(${_name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                         PROPERTIES LABELS ${_label} TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()

# velmora_benchmark(<target> SOURCES <files...> DEPS <targets...>)
# A benchmark program of bench/<name>/ (Release build, not part of the test run), written to
# <build>/bench/<target>. DEPS are linked privately; the sources keep the project's warnings.
function(velmora_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
endfunction()
