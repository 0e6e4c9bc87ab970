find_package(Qt5 5.15 REQUIRED COMPONENTS Test)

nb_test(NAME Nubano_window_widgets_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_app.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_mask_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_frameless_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_loading_test.cpp
        LIBS NubanoCore Qt5::Test LABELS Nubano GUI offscreen)

nb_test(NAME Nubano_window_version_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_app.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_version_test.cpp
        LIBS NubanoCore Qt5::Test LABELS Nubano GUI offscreen)

nb_test(NAME Nubano_window_toolbar_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_toolbar_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_notices_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls Qt5::Test LABELS Nubano GUI offscreen)

# The real main window with its web view; the recording Update is put next to this program, in
# a folder of its own.
nb_test(NAME Nubano_window_main_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_support.h
                ${CMAKE_CURRENT_LIST_DIR}/window_main_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls strevo Qt5::Test LABELS Nubano webengine GUI xvfb TIMEOUT 240)
set_target_properties(Nubano_window_main_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/window_main)

# The program itself, from a program folder of its own, under the X display.
find_package(X11 REQUIRED)
nb_test(NAME Nubano_window_process_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test_service.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_x11.cpp
                ${CMAKE_CURRENT_LIST_DIR}/window_process_test.cpp
        LIBS NubanoCore nubanoservice nbtesttls Qt5::Test X11::X11 LABELS Nubano webengine GUI xvfb TIMEOUT 120)
add_dependencies(Nubano_window_process_tests Nubano NubanoMessageNotify NubanoResources)
# Nubano ends the user's running notification program at its start: not beside the other tests
# of this build that keep one.
set_tests_properties(Nubano_window_process_tests PROPERTIES RUN_SERIAL TRUE)
# These keep a notification program of their own, which a Nubano started by another test would end.
set_tests_properties(Nubano_window_toolbar_tests Nubano_window_main_tests PROPERTIES RUN_SERIAL TRUE)
