# Runs an example on its sample input and compares what it writes on
# standard output with the expected text, byte for byte.
#   cmake -DPROGRAM=prog -DINPUT=sample -DEXPECTED=file -P compare_output.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} ${INPUT}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${INPUT} failed (${status}):\n${errors}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${PROGRAM}.actual "${output}")
  message(FATAL_ERROR "output of ${PROGRAM} differs from ${EXPECTED}; "
          "it is in ${PROGRAM}.actual\n${errors}")
endif()
