# The play panel and its controls, under the X display: popups, full screen and the video drawn
# into native windows need a real window system.
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
nb_test(NAME Nubano_playpanel_controls_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/playpanel_controls_test.cpp
        LIBS NubanoCore nbtesttls Qt5::Test LABELS Nubano GUI xvfb)
# The panel on the simulated media library; failure texts are read from the log of a notification
# program of its own, which a Nubano started by another test would end.
nb_test(NAME Nubano_playpanel_panel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/playpanel_panel_test.cpp
        LIBS NubanoCore strevo nbtesttls Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 400)
add_dependencies(Nubano_playpanel_panel_tests NubanoMessageNotify)
set_tests_properties(Nubano_playpanel_panel_tests PROPERTIES RUN_SERIAL TRUE)
