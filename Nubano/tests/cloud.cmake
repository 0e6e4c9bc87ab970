# The cloud core: request signature, request channel, login holder and token, event hub, records.
set(CLOUD_TEST_LIBS NubanoCore nubanoservice nbtesttls)
nb_test(NAME Nubano_cloud_signature_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_signature_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
nb_test(NAME Nubano_cloud_network_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_network_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
nb_test(NAME Nubano_cloud_token_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_token_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
nb_test(NAME Nubano_cloud_records_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_records_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
nb_test(NAME Nubano_cloud_process_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_process_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
add_dependencies(Nubano_cloud_process_tests nubano-service)
nb_test(NAME Nubano_cloud_threads_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_threads_test.cpp
        LIBS ${CLOUD_TEST_LIBS} LABELS Nubano)
nb_test(NAME Nubano_cloud_exit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_exit_test.cpp
        LIBS NubanoCore LABELS Nubano)
