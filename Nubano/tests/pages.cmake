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
# Their requests run on Qt's own network threads, and the X screen brings Qt's D-Bus and X reader
# threads, none of which ThreadSanitizer can see into.
if(SANITIZE STREQUAL "thread")
  foreach(t Nubano_pages_export_tests Nubano_pages_ptz_tests Nubano_pages_device_tests Nubano_pages_screens_tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/testing/tsan_qt.supp")
  endforeach()
endif()
# The live-view, remote-door and message pages in the main window with the stand-in page (a real
# web view under Xvfb) on the simulated library; "No Video Record" is read from the log of the
# notification program that the test starts itself.
if(NOT SANITIZE STREQUAL "thread")
  nb_test(NAME Nubano_pages_video_tests
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_video_test.cpp
          LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 300)
  add_dependencies(Nubano_pages_video_tests nubano-service-webapp NubanoMessageNotify)
endif()
