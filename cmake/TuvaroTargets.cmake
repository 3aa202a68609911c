# Headers every test unit parses, compiled once per test executable: parsing them again in every
# unit was about a third of a two-core machine's build. The libraries go without: GCC 12 reports
# its own std::string false positives (-Warray-bounds) from a precompiled header at -O2.
set(TUVARO_PCH_STD <algorithm> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
    <optional> <string> <string_view> <vector>)
set(TUVARO_PCH_QT <QAction> <QApplication> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMenu>
    <QPushButton> <QTableView> <QTimer> <QTreeWidget> <QWidget>)
set(TUVARO_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# Every library and test executable compiles its units in batches of eight: the units of a folder
# share most of their headers (the standard library, Qt, GoogleTest, the folder's own), so a batch
# costs little more than one unit, and parsing the same headers again in every unit was the larger
# part of a two-core machine's build. A unit whose file-local names clash with another's in a batch
# sets SKIP_UNITY_BUILD_INCLUSION beside its library. -DCMAKE_UNITY_BUILD=OFF compiles every unit
# on its own, as tools/check_units_alone.py does for each unit of a batched build.
if(DEFINED CMAKE_UNITY_BUILD)
  set(tuvaro_unity_build ${CMAKE_UNITY_BUILD})
else()
  set(tuvaro_unity_build ON)
endif()
set(TUVARO_UNITY UNITY_BUILD ${tuvaro_unity_build} UNITY_BUILD_BATCH_SIZE 8)

# A library unit with a using-directive at namespace scope (a format header's constants) would carry
# it into the units after it in its batch, where its names meet theirs: such a unit compiles alone.
function(tuvaro_compile_alone_with_using_directives sources)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} directives REGEX "^using namespace ")
    if(directives)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# One library per folder. Sources are picked up by pattern so that a new unit needs no
# edit here: <folder>/*.cpp and the .cpp files of its sub-folders (the engine's layers) form the
# library; <folder>/qt/*.cpp, where a folder has them, form a companion library "<name>_qt" that
# may use Qt Widgets.
function(tuvaro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;QT_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/qt/")
  if(sources)
    add_library(${name} STATIC ${sources})
    tuvaro_compile_alone_with_using_directives("${sources}")
    set_target_properties(${name} PROPERTIES AUTOMOC ON ${TUVARO_UNITY})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder without units yet still provides its target, so dependants link as usual.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB qt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qt/*.cpp)
  if(qt_sources)
    add_library(${name}_qt STATIC ${qt_sources})
    tuvaro_compile_alone_with_using_directives("${qt_sources}")
    set_target_properties(${name}_qt PROPERTIES AUTOMOC ON ${TUVARO_UNITY})
    target_link_libraries(${name}_qt PUBLIC ${name} Qt6::Widgets)
    foreach(dep IN LISTS ARG_QT_DEPS)
      if(TARGET ${dep})
        target_link_libraries(${name}_qt PUBLIC ${dep})
      endif()
    endforeach()
  endif()
endfunction()

# One GoogleTest executable per source folder, labelled with the folder's name.
# Every *_test.cpp of tests/<folder> and of its sub-folders belongs to it. CTest runs it as
# TUVARO_TEST_SHARDS processes through GoogleTest's own sharding: a process per test would pay the
# start-up (sanitizer runtime, Qt, test servers) over a thousand times, most of a small machine's run.
# One test alone: <folder>_tests --gtest_filter=Suite.Name.
set(TUVARO_TEST_SHARDS 8 CACHE STRING "Processes CTest splits each test executable into")
# The exit code of a test process whose tests passed but some skipped, when CTest runs it.
set(TUVARO_TEST_SKIP_CODE 77)

function(tuvaro_test_suite folder)
  cmake_parse_arguments(ARG "QT_WIDGETS" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON ${TUVARO_UNITY})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tuvaro_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    TUVARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TUVARO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_QT_WIDGETS)
    target_precompile_headers(${target} PRIVATE ${TUVARO_PCH_TEST} ${TUVARO_PCH_STD} ${TUVARO_PCH_QT})
  else()
    target_precompile_headers(${target} PRIVATE ${TUVARO_PCH_TEST} ${TUVARO_PCH_STD})
  endif()
  # Optimising GoogleTest's macros costs more build time than it saves test time (under the
  # sanitizers it doubles the build); the work the tests drive runs in the libraries, which keep
  # their optimisation.
  if(TUVARO_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE -Og)
  endif()
  # A shard whose tests all passed but some skipped (a clone without the shared corpus) ends with
  # the skip code, so that CTest lists it as not run instead of passed; a failure still fails it.
  math(EXPR last_shard "${TUVARO_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    add_test(NAME ${target}_${shard} COMMAND ${target})
    set_tests_properties(${target}_${shard} PROPERTIES
      LABELS ${folder}
      SKIP_RETURN_CODE ${TUVARO_TEST_SKIP_CODE}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${TUVARO_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};TUVARO_TEST_SKIP_CODE=${TUVARO_TEST_SKIP_CODE}")
  endforeach()
endfunction()
