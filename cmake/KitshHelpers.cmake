# Shared build settings for the project's own targets.

set(KITSH_WARNINGS -Wall -Wextra -Werror)

set(KITSH_SAN_FLAGS "")
if(KITSH_SANITIZE STREQUAL "address")
  set(KITSH_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(KITSH_SANITIZE STREQUAL "thread")
  set(KITSH_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KITSH_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown KITSH_SANITIZE value: ${KITSH_SANITIZE}")
endif()
# GCC's flow analysis gives false maybe-uninitialized alarms in sanitized
# builds (inside std::regex and std::function among others).
if(KITSH_SAN_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KITSH_WARNINGS -Wno-maybe-uninitialized)
endif()
if(KITSH_FUZZ)
  list(APPEND KITSH_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()

# How many times longer than on a quiet machine a test may take before it is
# taken for hung: every test's ceilings (ctest's TIMEOUT and the deadlines the
# tests wait for) are multiplied by it, and the tests that start the program
# over and over run that many times fewer rounds. The sanitizer trees run
# slower and start higher; a slow or busy machine can raise it further.
if(KITSH_SANITIZE OR KITSH_FUZZ)
  set(KITSH_DEFAULT_TEST_TIME_SCALE 3)
else()
  set(KITSH_DEFAULT_TEST_TIME_SCALE 1)
endif()
set(KITSH_TEST_TIME_SCALE ${KITSH_DEFAULT_TEST_TIME_SCALE} CACHE STRING
    "Whole number the tests' hang ceilings are multiplied by")
if(NOT KITSH_TEST_TIME_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KITSH_TEST_TIME_SCALE must be a whole number from 1: ${KITSH_TEST_TIME_SCALE}")
endif()

# Gives test `name` its ceiling `seconds` times the time scale, and the scale
# itself in the environment variable KITSH_TEST_TIME_SCALE.
function(kitsh_test_time name seconds)
  math(EXPR ceiling "${seconds} * ${KITSH_TEST_TIME_SCALE}")
  set_property(TEST ${name} PROPERTY TIMEOUT ${ceiling})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT KITSH_TEST_TIME_SCALE=${KITSH_TEST_TIME_SCALE})
endfunction()

# Applies warnings, sanitizers and the project include root to a target.
function(kitsh_target_settings target)
  target_compile_options(${target} PRIVATE ${KITSH_WARNINGS} ${KITSH_SAN_FLAGS})
  target_link_options(${target} PRIVATE ${KITSH_SAN_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# kitsh_add_library(<name> SOURCES <files...> [DEPS <targets...>])
function(kitsh_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  kitsh_target_settings(${name})
  target_link_options(${name} INTERFACE ${KITSH_SAN_FLAGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# kitsh_add_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
# Every test gets the "unit" label unless LABELS says otherwise; "tsan" marks
# the tests that the ThreadSanitizer tree also builds and runs.
function(kitsh_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kitsh_target_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  kitsh_test_time(${name} ${ARG_TIMEOUT})
  # Tests find the emulator script, the kitsh binary and Python through these.
  target_compile_definitions(${name} PRIVATE
    KITSH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KITSH_BINARY_DIR="${PROJECT_BINARY_DIR}" KITSH_PYTHON="${KITSH_PYTHON}")
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY KITSH_TSAN_TESTS ${name})
  endif()
endfunction()

# kitsh_add_python_test(<name> <module> LABELS <labels...> [ENVIRONMENT <VAR=value...>])
# Runs a Python unittest module (or module.Class) from the calling folder,
# without leaving bytecode in the source tree.
function(kitsh_add_python_test name module)
  cmake_parse_arguments(ARG "" "" "LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${KITSH_PYTHON} -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(environment PYTHONDONTWRITEBYTECODE=1 ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "${environment}")
  kitsh_test_time(${name} 120)
endfunction()
