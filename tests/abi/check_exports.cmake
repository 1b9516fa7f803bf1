# Compares the dynamic symbols a library defines with the declarations of
# its public header: exactly the declared names and their upper-case
# aliases, nothing else.
#   cmake -DLIBRARY=lib.so -DHEADER=header.h -DNODE=YARVO12_200 -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/YarvoExports.cmake)

yarvo_api_names(${HEADER} names)
set(expected ${NODE})
foreach(name IN LISTS names)
  string(TOUPPER ${name} upper)
  list(APPEND expected ${name} ${upper})
endforeach()
list(REMOVE_DUPLICATES expected)
list(SORT expected)

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(actual)
set(unversioned)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^@ ]+)(@@?([^ ]+))?$")
    list(APPEND actual ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_3 STREQUAL NODE AND NOT CMAKE_MATCH_1 STREQUAL NODE)
      list(APPEND unversioned ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
list(SORT actual)

set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
if(extra OR missing OR unversioned)
  message(FATAL_ERROR "exports of ${LIBRARY} differ from ${HEADER}:\n"
          "  not declared: ${extra}\n  not exported: ${missing}\n"
          "  outside ${NODE}: ${unversioned}")
endif()
list(LENGTH actual count)
message(STATUS "${count} exports match ${HEADER}")
