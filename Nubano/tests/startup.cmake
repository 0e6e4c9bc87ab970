# Start-up, shut-down and the system information helpers.
set(NB_STARTUP_TS
  ${CMAKE_CURRENT_LIST_DIR}/startup_data/order_a.ts ${CMAKE_CURRENT_LIST_DIR}/startup_data/order_b.ts
  ${CMAKE_CURRENT_LIST_DIR}/startup_data/order_d.ts ${CMAKE_CURRENT_LIST_DIR}/startup_data/order_h.ts
  ${CMAKE_CURRENT_LIST_DIR}/startup_data/order_z.ts)
set(NB_STARTUP_QM_DIR ${CMAKE_CURRENT_BINARY_DIR}/startup_qm)
set_source_files_properties(${NB_STARTUP_TS} PROPERTIES OUTPUT_LOCATION ${NB_STARTUP_QM_DIR})
qt5_add_translation(NB_STARTUP_QM ${NB_STARTUP_TS})
add_custom_target(Nubano_startup_qm DEPENDS ${NB_STARTUP_QM})

nb_test(NAME Nubano_startup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
        LIBS NubanoCore LABELS Nubano GUI offscreen)
add_dependencies(Nubano_startup_tests Nubano_startup_qm NubanoResources)
set_property(TEST Nubano_startup_tests APPEND PROPERTY ENVIRONMENT "NB_STARTUP_QM_DIR=${NB_STARTUP_QM_DIR}")

# Real processes: the program and a probe built from the same start-up, run from temporary
# program folders.
add_executable(Nubano_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
target_link_libraries(Nubano_startup_probe PRIVATE NubanoCore)
set_target_properties(Nubano_startup_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
nb_test(NAME Nubano_startup_process_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_process_test.cpp
        LIBS NubanoCore LABELS Nubano webengine GUI xvfb TIMEOUT 120)
add_dependencies(Nubano_startup_process_tests Nubano Nubano_startup_probe NubanoMessageNotify NubanoResources)
target_compile_definitions(Nubano_startup_process_tests PRIVATE
  NB_STARTUP_PROBE="$<TARGET_FILE:Nubano_startup_probe>")
