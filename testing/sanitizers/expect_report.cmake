# cmake -DPROGRAM=<program> -DREPORT=<regex> -P expect_report.cmake
# Passes only when the program fails (exit status not 0) and its output matches the report.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} passed: its planted fault went unreported")
endif()
if(NOT out MATCHES "${REPORT}")
  message(FATAL_ERROR "${PROGRAM} failed (${status}) without the report /${REPORT}/")
endif()
message("${PROGRAM} failed (${status}) with the expected report")
