# Shared build helpers.

# Adds every sub-folder of the current folder that has a CMakeLists.txt,
# except those named (relative to the source root) in ORV3_SKIP_DIRS, which
# lets a developer build part of a tree in which other work is under way.
set(ORV3_SKIP_DIRS "" CACHE STRING "Source folders not to build, e.g. tests/playlib;panegrid")
function(orv3_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT rel IN_LIST ORV3_SKIP_DIRS)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orv3_library(NAME <target> [SHARED] [LIBS ...]): a library of every .cpp/.h in the current folder.
function(orv3_library)
  cmake_parse_arguments(A "SHARED" "NAME" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(A_SHARED)
    add_library(${A_NAME} SHARED ${srcs})
  else()
    add_library(${A_NAME} STATIC ${srcs})
  endif()
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  endif()
endfunction()

# Leaks of Qt's own plug-ins are not ours to mend; the list applies to the programs the tests start too.
set(ORV3_SANITIZER_ENV "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")

# A test's time limit guards against a hang; it is no speed check. A loaded machine (a CI host beside other work)
# runs a test many times slower than a quiet one, so every test of a folder gets at least this limit, whatever its
# own says; what must be fast is checked inside the test, against a figure measured beside it.
set(ORV3_TEST_TIME_LIMIT_FLOOR 600)

function(orv3_raise_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit OR limit LESS ORV3_TEST_TIME_LIMIT_FLOOR)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${ORV3_TEST_TIME_LIMIT_FLOOR})
    endif()
  endforeach()
endfunction()

# Raises the limits of every test of the current folder once its CMakeLists.txt has run (limits set after a test's
# creation included).
function(orv3_floor_time_limits_here)
  get_property(scheduled DIRECTORY PROPERTY ORV3_TIME_LIMITS_FLOORED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ORV3_TIME_LIMITS_FLOORED TRUE)
    cmake_language(DEFER CALL orv3_raise_time_limits)
  endif()
endfunction()

# orv3_add_test(<name> LABEL <label> SOURCES ... LIBS ... [TIMEOUT s] [ENV ...]):
# one Qt Test executable, run headless by CTest.
# A change a test's refusing disk makes the program keep goes to the build's own state folder, never the
# user's home.
function(orv3_add_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  orv3_floor_time_limits_here()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${A_LABEL}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORV3_BUILD_DIR=${CMAKE_BINARY_DIR};ORV3_RUN_DIR=${ORV3_RUN_DIR};XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state;${ORV3_SANITIZER_ENV};${A_ENV}")
endfunction()

# orv3_adapter(<Name> SOURCES ... LIBS ...): a device adapter plug-in, lib<Name>.so in SDK/<Name>/ of the run folder.
# Only the interface's extern "C" functions are visible.
function(orv3_adapter name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ORV3_SDK_DIR}/${name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()

# orv3_app_library(<folder-name> LIBS ...): the static library orv3_<folder> of one app subsystem.
function(orv3_app_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  orv3_library(NAME orv3_${name} LIBS ${A_LIBS} EXCLUDE ${A_EXCLUDE})
  target_include_directories(orv3_${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  # Subsystems call each other (widgets, tours and e-map pages use one another): repeat the cycle on link lines.
  set_property(TARGET orv3_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  set_property(GLOBAL APPEND PROPERTY ORV3_APP_LIBS orv3_${name})
endfunction()
