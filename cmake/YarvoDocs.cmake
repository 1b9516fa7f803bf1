# The API reference, built by Doxygen from the reference comments of the
# public headers into docs/ of the build tree: HTML (docs/html/) and man
# pages of section 3 (docs/man/man3/, one page per header and a page per
# function that leads to it). With Doxygen present it is part of the
# default build and installed (HTML under share/doc/yarvo12/html, the man
# pages under share/man/man3); without it the target `docs` says how to get
# Doxygen.
include(GNUInstallDirs)
find_package(Doxygen QUIET)

get_property(headers GLOBAL PROPERTY YARVO_PUBLIC_HEADERS)
set(DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
set(DOCS_SOURCE ${PROJECT_SOURCE_DIR}/docs)
list(JOIN headers " " DOCS_INPUT)
configure_file(${DOCS_SOURCE}/Doxyfile.in ${DOCS_OUTPUT}/Doxyfile @ONLY)
set(c_headers ${headers})
list(FILTER c_headers INCLUDE REGEX "\\.h$")
list(JOIN c_headers " " c_input)
file(CONFIGURE OUTPUT ${DOCS_OUTPUT}/Doxyfile-man CONTENT "@INCLUDE = ${DOCS_OUTPUT}/Doxyfile
INPUT = ${c_input}
GENERATE_HTML = NO
GENERATE_MAN = YES
FULL_PATH_NAMES = NO
")
set(docs_stamp ${DOCS_OUTPUT}/docs.stamp)
add_custom_command(OUTPUT ${docs_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${DOCS_OUTPUT}/html ${DOCS_OUTPUT}/man
  COMMAND ${CMAKE_COMMAND} -DDOXYFILE=${DOCS_OUTPUT}/Doxyfile
          -DDOXYGEN=${DOXYGEN_EXECUTABLE} -P ${DOCS_SOURCE}/build-docs.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${docs_stamp}
  DEPENDS ${headers} ${DOCS_OUTPUT}/Doxyfile ${DOCS_OUTPUT}/Doxyfile-man
          ${DOCS_SOURCE}/build-docs.cmake
          ${DOCS_SOURCE}/c-header.sed ${DOCS_SOURCE}/cpp-header.sed
  WORKING_DIRECTORY ${DOCS_OUTPUT}
  COMMENT "Building the API reference in ${DOCS_OUTPUT}"
  VERBATIM)

if(DOXYGEN_FOUND)
  add_custom_target(docs ALL DEPENDS ${docs_stamp})
  if(YARVO_INSTALL)
    install(DIRECTORY ${DOCS_OUTPUT}/html/
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/html COMPONENT Documentation)
    install(DIRECTORY ${DOCS_OUTPUT}/man/man3/
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Documentation)
  endif()
else()
  message(STATUS "API reference: Doxygen not found (Debian: doxygen), not built")
  add_custom_target(docs DEPENDS ${docs_stamp})
endif()
