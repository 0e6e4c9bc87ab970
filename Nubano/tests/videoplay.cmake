# The record calendar, the record time bar and the record playback panel (CommonUI/VideoPlay).
# The calendar tests read the kit's month view through its private header, as the kit's own do.
nb_test(NAME Nubano_videoplay_calendar_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_calendar_test.cpp
        LIBS NubanoCore nbtesttls LABELS Nubano GUI offscreen)
target_include_directories(Nubano_videoplay_calendar_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/kxgui/src)
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
nb_test(NAME Nubano_videoplay_timebar_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_timebar_test.cpp
        LIBS NubanoCore nbtesttls Qt5::Test LABELS Nubano GUI offscreen)
target_include_directories(Nubano_videoplay_timebar_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/kxgui/src)
# The panel on the simulated media library under the X display; "No Video Record" is read from the
# log of the notification program, which the test starts itself, listening in a folder of its own.
nb_test(NAME Nubano_videoplay_record_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_record_test.cpp
        LIBS NubanoCore strevo nbtesttls Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 300)
target_include_directories(Nubano_videoplay_record_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/kxgui/src)
add_dependencies(Nubano_videoplay_record_tests NubanoMessageNotify)
set_property(TEST Nubano_videoplay_record_tests APPEND PROPERTY ENVIRONMENT "NB_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
# The record time texts, in a zone with summer time.
nb_test(NAME Nubano_videoplay_time_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_time_test.cpp
        LIBS NubanoCore LABELS Nubano)
set_property(TEST Nubano_videoplay_time_tests APPEND PROPERTY ENVIRONMENT "TZ=Europe/Berlin")
