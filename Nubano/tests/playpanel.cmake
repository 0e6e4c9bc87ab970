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
# Qt's X connection and event dispatcher are not instrumented; the library's and the panes' own
# threads are.
if(SANITIZE STREQUAL "thread")
  foreach(t Nubano_playpanel_controls_tests Nubano_playpanel_panel_tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/testing/tsan_qt.supp")
  endforeach()
endif()
