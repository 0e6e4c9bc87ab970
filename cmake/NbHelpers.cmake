# Shared build settings and test helpers.

# Tests that start, find or end processes by name (the notification program, Nubano, Update) hold
# this lock, so that one test never ends another test's process.
set(NB_PROCESS_LOCK desktop_processes)

set(NB_WARNINGS -Wall -Wextra -Wno-unused-parameter)
option(NB_WERROR "Fail the build on a warning of the project's own code (scripts/test sets it)" OFF)
if(NB_WERROR)
  list(APPEND NB_WARNINGS -Werror)
endif()

# Valgrind 3.19 (the constant-time checks under memcheck) cannot read the DWARF 5 that clang writes
# by default; g++'s it reads.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fdebug-default-version=4)
endif()

include(NbSanitizers)

# nb_warnings(target): the project's warning set on one target.
function(nb_warnings target)
  target_compile_options(${target} PRIVATE ${NB_WARNINGS})
endfunction()

# nb_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [GUI offscreen|xvfb] [TIMEOUT s] [PROCESSES])
# GUI and PROCESSES tests hold NB_PROCESS_LOCK.
# One GoogleTest executable = one CTest test. GUI offscreen runs widgets without a display;
# GUI xvfb needs the X display that scripts/test provides (xvfb-run around ctest).
function(nb_test)
  cmake_parse_arguments(T "PROCESSES" "NAME;GUI;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  nb_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "NB_BIN_DIR=${NB_BIN_DIR}" "NB_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_GUI STREQUAL "offscreen")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  elseif(T_GUI STREQUAL "xvfb")
    list(APPEND env "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox" "QTWEBENGINE_DISABLE_SANDBOX=1" "QT_QPA_PLATFORM=xcb")
    list(APPEND T_LABELS xvfb)
  endif()
  nb_sanitizer_env(sanitizer_env "${T_GUI}")
  list(APPEND env ${sanitizer_env})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${env}")
  if(T_GUI OR T_PROCESSES)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${NB_PROCESS_LOCK})
  endif()
endfunction()
