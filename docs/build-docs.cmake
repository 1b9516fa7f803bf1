# Runs Doxygen on the configured Doxyfile (HTML) and Doxyfile-man (man
# pages), or says how to get Doxygen. Of the man pages it keeps those of the
# headers and of the names the library declares (y_..., Y..., YARVO_...);
# Doxygen also makes pages for every field and enumerator, under names as
# plain as "data" or "next", that would clash with other packages' pages.
# A text line that starts with a quote would read as a request to groff and
# vanish from the page, so it gets a zero-width escape.
#   cmake -DDOXYFILE=build/docs/Doxyfile [-DDOXYGEN=/usr/bin/doxygen] -P build-docs.cmake
cmake_minimum_required(VERSION 3.25)
if(DOXYGEN)
  set(doxygen ${DOXYGEN})
else()
  find_program(doxygen doxygen)
endif()
if(NOT doxygen)
  message(FATAL_ERROR "The API reference needs Doxygen, which is not installed.\n"
          "On Debian: sudo apt-get install doxygen\n"
          "then build the docs target again.")
endif()
foreach(config ${DOXYFILE} ${DOXYFILE}-man)
  execute_process(COMMAND ${doxygen} ${config} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "doxygen ${config} failed (${status})")
  endif()
endforeach()
get_filename_component(output ${DOXYFILE} DIRECTORY)
file(GLOB pages RELATIVE ${output}/man/man3 ${output}/man/man3/*)
foreach(page IN LISTS pages)
  set(path ${output}/man/man3/${page})
  if(NOT page MATCHES "^(y_|Y|_Y|yarvo\\.h|ythread\\.h|ymodule\\.h)")
    file(REMOVE ${path})
    continue()
  endif()
  file(READ ${path} text)
  string(REGEX REPLACE "\n'" "\n\\\\&'" escaped "${text}")
  if(NOT escaped STREQUAL text)
    file(WRITE ${path} "${escaped}")
  endif()
endforeach()
message(STATUS "API reference: ${output}/html/index.html and ${output}/man/man3")
