# Mirrors the web application folder into the program folder.
if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "no web application folder ${SRC}")
endif()
file(REMOVE_RECURSE "${DST}")
file(COPY "${SRC}/" DESTINATION "${DST}")
