nb_test(NAME Nubano_settings_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
