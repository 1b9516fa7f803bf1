# Exports of a library, derived from its public header: every line that
# begins with YARVO_API declares one function or datum, named on that line.
# Each name is also exported under its upper-case form, as an alias of the
# same symbol. For a shared library a version script exports exactly those
# names, in one version node named after the library and its SONAME number
# (YARVO12_200), so that every release that keeps the SONAME also keeps
# the symbol versions programs were linked with; a declaration without a
# definition fails the link. A static library carries the aliases in its
# objects.

# The version node of the exports of a library.
function(yarvo_version_node library out_var)
  string(TOUPPER "${library}_${YARVO_SOVERSION}" node)
  set(${out_var} ${node} PARENT_SCOPE)
endfunction()

function(yarvo_api_names header out_var)
  file(STRINGS ${header} lines REGEX "^YARVO_API ")
  set(names)
  foreach(line IN LISTS lines)
    # The name is the identifier before the parameter list, or before the
    # semicolon of a datum.
    if(line MATCHES "\\(\\*")
      message(FATAL_ERROR "${header}: declare through a typedef: ${line}")
    elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ ]*;")
      list(APPEND names ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${header}: cannot find the name in: ${line}")
    endif()
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

function(yarvo_export_api target header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  yarvo_api_names(${header} names)
  set(script "/* Upper-case aliases of the exported names, generated from ${header}. */\n")
  foreach(name IN LISTS names)
    string(TOUPPER ${name} upper)
    if(NOT upper STREQUAL name)
      string(APPEND script "${upper} = ${name};\n")
    endif()
  endforeach()
  set(alias_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-aliases.ld)
  file(CONFIGURE OUTPUT ${alias_file} CONTENT "${script}")

  yarvo_version_node(${target} node)
  set(map "${node} {\n  global:\n")
  foreach(name IN LISTS names)
    string(TOUPPER ${name} upper)
    string(APPEND map "    ${name};\n")
    if(NOT upper STREQUAL name)
      string(APPEND map "    ${upper};\n")
    endif()
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  set(map_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${map_file} CONTENT "${map}")

  # clang leaves the sanitizer runtime to the executable, so a sanitized
  # library has undefined references by design there.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND YARVO_SANITIZE))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  target_link_options(${target} PRIVATE
                      "LINKER:--version-script=${map_file}" ${alias_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${alias_file} ${map_file})
endfunction()

# The objects of a static library get their aliases after the archive is
# made: each is relinked on its own (ld -r) with the upper-case names of the
# API names it defines, so a program still takes in only the objects it
# uses.
function(yarvo_alias_static_exports target header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  yarvo_api_names(${header} names)
  set(names_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-names.txt)
  list(JOIN names "\n" content)
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${content}\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:${target}> -DNAMES=${names_file}
            -DAR=${CMAKE_AR} -DNM=${CMAKE_NM} -DLINKER=${CMAKE_LINKER}
            -P ${PROJECT_SOURCE_DIR}/cmake/alias_archive.cmake
    COMMENT "Adding the upper-case aliases to $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
