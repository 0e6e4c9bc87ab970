# The feature pages: the page channel record, PTZ, the device web configuration and the export.
nb_test(NAME Nubano_pages_channel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_channel_test.cpp
        LIBS NubanoCore LABELS Nubano)
