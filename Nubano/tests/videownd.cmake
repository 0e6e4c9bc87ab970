# The video grid, its panes and their media controller, on the simulated media library.
nb_test(NAME Nubano_videownd_layout_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_layout_test.cpp
        LIBS NubanoCore LABELS Nubano)
