# Sanitizer builds (SANITIZE=address or thread): the compiler flags, and the environment each test
# runs with. Every finding fails its test: AddressSanitizer and ThreadSanitizer stop at the first
# report, and UndefinedBehaviorSanitizer is built without recovery.

set(NB_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/testing/tsan_qt.supp)
set(NB_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/testing/lsan_qt.supp)

if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SANITIZE STREQUAL "")
  message(FATAL_ERROR "SANITIZE must be empty, address or thread")
endif()

# nb_sanitizer_env(<out var> <GUI mode or empty>): the sanitizer settings of one test's environment.
function(nb_sanitizer_env out gui)
  set(env "")
  if(SANITIZE STREQUAL "thread")
    # ignore_noninstrumented_modules: see the suppression file. The longest history keeps the
    # stack of the older access of a report, which the suppressions are matched against.
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 history_size=7 suppressions=${NB_TSAN_SUPPRESSIONS}")
  elseif(SANITIZE STREQUAL "address")
    list(APPEND env "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1"
         "LSAN_OPTIONS=suppressions=${NB_LSAN_SUPPRESSIONS} print_suppressions=0")
    # Without GL the Mesa driver is never loaded: its leaks, unloaded before the leak check, could
    # not be told from ours. The offscreen platform sets up GLX whenever a display is there.
    if(gui STREQUAL "xvfb")
      list(APPEND env "QT_XCB_GL_INTEGRATION=none")
    elseif(gui STREQUAL "offscreen")
      list(APPEND env "QT_QPA_OFFSCREEN_NO_GLX=1")
    endif()
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()
