# Runs Doxygen on the configured Doxyfile, or says how to get Doxygen.
#   cmake -DDOXYFILE=build/docs/Doxyfile -P build-docs.cmake
cmake_minimum_required(VERSION 3.25)
find_program(doxygen doxygen)
if(NOT doxygen)
  message(FATAL_ERROR "The API reference needs Doxygen, which is not installed.\n"
          "On Debian: sudo apt-get install doxygen\n"
          "then build the docs target again.")
endif()
execute_process(COMMAND ${doxygen} ${DOXYFILE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${status})")
endif()
get_filename_component(output ${DOXYFILE} DIRECTORY)
message(STATUS "API reference: ${output}/html/index.html")
