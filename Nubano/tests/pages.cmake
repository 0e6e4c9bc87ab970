# The feature pages: the page channel record, PTZ, the device web configuration and the export.
nb_test(NAME Nubano_pages_channel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_channel_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_pages_export_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_support.h
                ${CMAKE_CURRENT_LIST_DIR}/pages_export_request_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/pages_export_manager_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls Qt5::Test LABELS Nubano GUI offscreen TIMEOUT 240)
set_target_properties(Nubano_pages_export_tests PROPERTIES AUTOMOC ON)
nb_test(NAME Nubano_pages_ptz_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_support.h
                ${CMAKE_CURRENT_LIST_DIR}/pages_ptz_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano GUI offscreen)
set_target_properties(Nubano_pages_ptz_tests PROPERTIES AUTOMOC ON)
nb_test(NAME Nubano_pages_device_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_support.h
                ${CMAKE_CURRENT_LIST_DIR}/pages_device_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano GUI offscreen)
set_target_properties(Nubano_pages_device_tests PROPERTIES AUTOMOC ON)
# On a real X screen with the shipped skin; the pictures are kept for people to look at.
nb_test(NAME Nubano_pages_screens_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_screens_test.cpp
        LIBS NubanoCore Qt5::Test LABELS Nubano GUI xvfb)
set_property(TEST Nubano_pages_screens_tests APPEND PROPERTY ENVIRONMENT "NB_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
add_dependencies(Nubano_pages_screens_tests NubanoResources)
# The live-view, remote-door and message pages in the main window with the stand-in page (a real
# web view under Xvfb) on the simulated library; "No Video Record" is read from the log of the
# notification program that the test starts itself.
nb_test(NAME Nubano_pages_video_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_video_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano webengine GUI xvfb TIMEOUT 300)
add_dependencies(Nubano_pages_video_tests nubano-service-webapp NubanoMessageNotify)
