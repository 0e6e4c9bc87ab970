# The deliverables' shared libraries: one way to build them, check their exports and test them
# from an outside host.
#
# Each library's sources form a static core (which the tests of the internals link); the shared
# library is that core linked whole with a version script made from the library's export list,
# so the list alone decides what leaves the library. The list holds one mangled symbol name per
# line ('#' starts a comment line): exactly what `readelf --dyn-syms` shows of the library.

# nb_shared_library(<name> CORE <static core target> EXPORTS <list file> [SOURCES <files>...])
# Builds lib<name>.so and registers the test <name>_exports (scripts/check-exports).
function(nb_shared_library name)
  cmake_parse_arguments(L "" "CORE;EXPORTS" "SOURCES" ${ARGN})
  if(NOT L_CORE OR NOT L_EXPORTS OR L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "nb_shared_library(${name}): needs CORE <target> and EXPORTS <list file>")
  endif()
  get_filename_component(list "${L_EXPORTS}" ABSOLUTE)
  nb_export_names("${list}" names)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN names ";\n    " global)
  file(CONFIGURE OUTPUT ${map} CONTENT
       "/* Made from ${list} by nb_shared_library. */\n{\n  global:\n    ${global};\n  local: *;\n};\n")

  if(NOT L_SOURCES)
    set(L_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_library.cpp)
    file(CONFIGURE OUTPUT ${L_SOURCES} CONTENT "// lib${name}.so is the archive ${L_CORE} linked whole.\n")
  endif()
  add_library(${name} SHARED ${L_SOURCES})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${L_CORE}>")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map} NB_CORE ${L_CORE})
  nb_warnings(${name})
  nb_export_check(${name} ${list})
endfunction()

# nb_export_names(<list file> <out var>): the names of an export list, checked for their form.
function(nb_export_names list out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(names)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    # Mangled or C names only: a pattern or a demangled name would slip past the exact check.
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${list}: '${line}' is not a plain symbol name (use the mangled form)")
    endif()
    if(line IN_LIST names)
      message(FATAL_ERROR "${list}: '${line}' is listed twice")
    endif()
    list(APPEND names ${line})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${list}: no symbol listed")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# nb_export_check(<library target> <list file>): the test <library>_exports, which fails when a
# listed name is not a defined dynamic symbol of the library or a defined one is not listed.
function(nb_export_check lib list)
  add_test(NAME ${lib}_exports COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports $<TARGET_FILE:${lib}> ${list})
  set_tests_properties(${lib}_exports PROPERTIES LABELS "${lib}" TIMEOUT 60)
endfunction()

# nb_host_test(NAME <name> LIBRARY <library made by nb_shared_library> SOURCES ... [LIBS ...] [nb_test options])
# A test program that uses the library as an outside host does: its public headers and its
# shared library, plus LIBS (outside libraries the host has of its own). Registers the test
# <name>_links, which fails when the program holds any code of the library's core.
function(nb_host_test)
  cmake_parse_arguments(H "" "NAME;LIBRARY" "SOURCES;LIBS" ${ARGN})
  get_target_property(core ${H_LIBRARY} NB_CORE)
  if(NOT core)
    message(FATAL_ERROR "nb_host_test(${H_NAME}): ${H_LIBRARY} is not made by nb_shared_library")
  endif()
  nb_test(NAME ${H_NAME} SOURCES ${H_SOURCES} LIBS ${H_LIBRARY} ${H_LIBS} LABELS ${H_LIBRARY} ${H_UNPARSED_ARGUMENTS})
  add_test(NAME ${H_NAME}_links
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-host-links $<TARGET_FILE:${H_NAME}> $<TARGET_FILE:${H_LIBRARY}>
                   $<TARGET_FILE:${core}>)
  set_tests_properties(${H_NAME}_links PROPERTIES LABELS "${H_LIBRARY}" TIMEOUT 60)
endfunction()
