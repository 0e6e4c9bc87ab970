# The video grid, its panes and their media controller, on the simulated media library.
nb_test(NAME Nubano_videownd_layout_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_layout_test.cpp
        LIBS NubanoCore LABELS Nubano)
nb_test(NAME Nubano_videownd_surface_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/videownd_surface_test.cpp
        LIBS NubanoCore nbtesttls LABELS Nubano GUI offscreen)
