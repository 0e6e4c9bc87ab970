nb_test(NAME Nubano_web_messages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_messages_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_notify_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_notify_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_queue_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_queue_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
set_target_properties(Nubano_web_queue_tests PROPERTIES AUTOMOC ON)
# The web engine (Chromium) cannot be judged by ThreadSanitizer (label webengine, left out of
# that run); the queue's threads are by the queue tests.
nb_test(NAME Nubano_web_view_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_view_test.cpp
        LIBS NubanoCore LABELS Nubano webengine GUI xvfb TIMEOUT 120)
set_target_properties(Nubano_web_view_tests PROPERTIES AUTOMOC ON)
