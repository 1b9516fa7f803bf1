# The API reference: HTML built by Doxygen from the reference comments of
# the public headers, into docs/html/ of the build tree:
#   cmake --build build --target docs
# Doxygen is looked for when the target is built, so configuring never
# needs it; without it the target says how to install it and fails.
function(yarvo_add_docs)
  set(headers ${PROJECT_SOURCE_DIR}/core/yarvo.h ${PROJECT_SOURCE_DIR}/core/yarvo.hpp
              ${PROJECT_SOURCE_DIR}/thread/ythread.h ${PROJECT_SOURCE_DIR}/module/ymodule.h
              ${PROJECT_SOURCE_DIR}/module/ymodule.hpp)
  set(DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  set(DOCS_SOURCE ${PROJECT_SOURCE_DIR}/docs)
  list(JOIN headers " " DOCS_INPUT)
  configure_file(${DOCS_SOURCE}/Doxyfile.in ${DOCS_OUTPUT}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -DDOXYFILE=${DOCS_OUTPUT}/Doxyfile
            -P ${DOCS_SOURCE}/build-docs.cmake
    WORKING_DIRECTORY ${DOCS_OUTPUT}
    COMMENT "Building the API reference in ${DOCS_OUTPUT}/html"
    VERBATIM)
endfunction()
