nb_test(NAME Nubano_web_messages_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_messages_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_notify_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_notify_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_web_queue_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_queue_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
set_target_properties(Nubano_web_queue_tests PROPERTIES AUTOMOC ON)
