# The record calendar, the record time bar and the record playback panel (CommonUI/VideoPlay).
# The calendar tests read the kit's month view through its private header, as the kit's own do.
nb_test(NAME Nubano_videoplay_calendar_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_calendar_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
target_include_directories(Nubano_videoplay_calendar_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/kxgui/src)
add_dependencies(Nubano_videoplay_calendar_tests NubanoResources)
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
nb_test(NAME Nubano_videoplay_timebar_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videoplay_timebar_test.cpp
        LIBS NubanoCore Qt5::Test LABELS Nubano GUI offscreen)
target_include_directories(Nubano_videoplay_timebar_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/kxgui/src)
add_dependencies(Nubano_videoplay_timebar_tests NubanoResources)
