# The video grid, its panes and their media controller, on the simulated media library.
nb_test(NAME Nubano_videownd_layout_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_layout_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_videownd_surface_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_surface_test.cpp
        LIBS NubanoCore nbtesttls LABELS Nubano GUI offscreen)
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
nb_test(NAME Nubano_videownd_pane_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_pane_test.cpp
        LIBS NubanoCore strevo nbtesttls Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 300)
# The device requests, privacy mode, masks and overlay, with the stand-in gateway in the process.
nb_test(NAME Nubano_videownd_extras_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_extras_test.cpp
        LIBS NubanoCore strevo nubanoservice nbtesttls Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 300)
# With a notification program of its own, which a Nubano started by another test would end.
nb_test(NAME Nubano_videownd_files_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_files_test.cpp
        LIBS NubanoCore strevo nbtesttls Qt5::Test LABELS Nubano GUI xvfb TIMEOUT 300)
add_dependencies(Nubano_videownd_files_tests NubanoMessageNotify)
set_tests_properties(Nubano_videownd_files_tests PROPERTIES RUN_SERIAL TRUE)
# The main window with the stand-in page, whose live view opens four channels into the grid.
nb_test(NAME Nubano_videownd_live_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/videownd_live_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano webengine GUI xvfb TIMEOUT 180)
add_dependencies(Nubano_videownd_live_tests nubano-service-webapp)
