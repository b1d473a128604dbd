# Test helpers: GoogleTest executables and pytest folders, both run by CTest.
find_package(GTest REQUIRED)

# The skip rule of GoogleTest programs (tests/support/SkipRule.h) and the main()
# that applies it; pytest's is the plugin tests/support/skip_rule.py.
add_library(qvx_skip_rule STATIC "${PROJECT_SOURCE_DIR}/tests/support/SkipRule.cpp")
target_include_directories(qvx_skip_rule PUBLIC "${PROJECT_SOURCE_DIR}/tests/support")
target_link_libraries(qvx_skip_rule PUBLIC GTest::gtest)
add_library(qvx_gtest_main STATIC "${PROJECT_SOURCE_DIR}/tests/support/GTestMain.cpp")
target_link_libraries(qvx_gtest_main PUBLIC qvx_skip_rule)

# Environment a Python test needs: the staged modules and the tests' shared
# helpers (tests/support) on the path and, in a sanitizer build, the sanitizer runtimes preloaded into the interpreter (an
# extension cannot bring them itself) with leak detection off for the
# interpreter's own exit.
set(QVX_PYTEST_ENV
  "PYTHONPATH=${QVX_APP_PYTHON}:${PROJECT_SOURCE_DIR}/tests/support"
  "QVX_BUILD_DIR=${PROJECT_BINARY_DIR}"
  "QVX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "PYTHONDONTWRITEBYTECODE=1")
if(QVX_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND QVX_PYTEST_ENV
    "LD_PRELOAD=${asan_runtime}:${ubsan_runtime}"
    "ASAN_OPTIONS=detect_leaks=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Every CTest entry has a time limit, so a hung test fails on its own with its
# name instead of running until CI gives up on the whole run. The defaults fit
# the slowest entries of each kind many times over, sanitizer build included;
# an entry that needs longer says so with TIMEOUT.
set(QVX_GTEST_TIMEOUT 120)
set(QVX_PYTEST_TIMEOUT 300)
# pytest prints every thread's stack when one test case runs this long, which
# names the case that hangs before CTest ends the entry.
set(QVX_PYTEST_CASE_TIMEOUT 90)

# qvx_add_gtest(<name> SOURCES ... [LIBRARIES ...] [TIMEOUT seconds] [OWN_MAIN])
# OWN_MAIN: the sources bring their own main(), which starts GoogleTest and
# applies the skip rule.
function(qvx_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QVX_GTEST_TIMEOUT})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qvx_skip_rule ${ARG_LIBRARIES})
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE qvx_gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(QVX_SANITIZE)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan-suppressions.txt")
  endif()
endfunction()

# qvx_add_pytest(<name> [DIRECTORY dir] [ENVIRONMENT VAR=value...] [TIMEOUT seconds])
# Runs pytest on one folder of Python tests, with the skip rule loaded and the
# reason of every skip listed.
function(qvx_add_pytest name)
  cmake_parse_arguments(ARG "" "DIRECTORY;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QVX_PYTEST_TIMEOUT})
  endif()
  add_test(NAME ${name}
           COMMAND "${Python3_EXECUTABLE}" -m pytest -q -p no:cacheprovider -p skip_rule -rfEs
                   -o faulthandler_timeout=${QVX_PYTEST_CASE_TIMEOUT} "${ARG_DIRECTORY}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${QVX_PYTEST_ENV};${ARG_ENVIRONMENT}"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()
