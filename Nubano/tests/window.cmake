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
