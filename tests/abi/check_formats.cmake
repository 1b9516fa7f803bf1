# Every variadic function of a public header takes a printf-style format
# and says so with Y_PRINTF, unless it is named in NOT_FORMATS (functions
# whose variable arguments are values, such as a NULL-ended string list).
#   cmake -DHEADER=header.h -DNOT_FORMATS="name;..." -P check_formats.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${HEADER} text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REPLACE "\n" " " text "${text}")
string(REPLACE ";" "\n" text "${text}")
string(REPLACE "\n" ";" statements "${text}")
set(bad)
foreach(statement IN LISTS statements)
  if(NOT statement MATCHES "YARVO_API" OR NOT statement MATCHES "\\.\\.\\.")
    continue()
  endif()
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(" _ "${statement}")
  if(NOT CMAKE_MATCH_1 IN_LIST NOT_FORMATS AND NOT statement MATCHES "Y_PRINTF")
    list(APPEND bad ${CMAKE_MATCH_1})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${HEADER}: variadic functions without Y_PRINTF: ${bad}")
endif()
