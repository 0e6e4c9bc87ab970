nb_test(NAME Nubano_web_messages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_messages_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_notify_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_notify_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_queue_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_queue_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
set_target_properties(Nubano_web_queue_tests PROPERTIES AUTOMOC ON)
# The web engine (Chromium) cannot be judged by ThreadSanitizer; the queue's threads are by the
# queue tests.
if(NOT SANITIZE STREQUAL "thread")
  nb_test(NAME Nubano_web_view_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_view_test.cpp
          LIBS NubanoCore LABELS Nubano GUI xvfb TIMEOUT 120)
  set_target_properties(Nubano_web_view_tests PROPERTIES AUTOMOC ON)
  if(SANITIZE STREQUAL "address")
    # Mesa's software GL driver is unloaded at exit, so LeakSanitizer can neither name nor
    # suppress what it keeps; the view runs without GL there (Chromium draws in software anyway).
    set_property(TEST Nubano_web_view_tests APPEND PROPERTY ENVIRONMENT "QT_XCB_GL_INTEGRATION=none")
  endif()
endif()
if(SANITIZE STREQUAL "thread")
  set_property(TEST Nubano_web_queue_tests APPEND PROPERTY ENVIRONMENT
               "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_LIST_DIR}/web_tsan.supp")
endif()
