# Mirrors the web application folder (when there is one) into the program folder.
if(EXISTS "${SRC}")
  file(REMOVE_RECURSE "${DST}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
