# How this project's targets are made. Every setting is set on the targets
# that need it, so a parent project that takes the libraries in through
# add_subdirectory() or FetchContent keeps its own language standard,
# warnings and flags.

# ---- settings of every target here -----------------------------------------
# Warnings, warnings as errors, and the sanitizers: compile and link options
# that the libraries, tests, benchmarks, fuzzers and examples share. Linked
# only inside the build tree, never into an installed or exported target.
add_library(yarvo_settings INTERFACE)
target_compile_options(yarvo_settings INTERFACE -Wall -Wextra)
if(YARVO_WERROR)
  target_compile_options(yarvo_settings INTERFACE -Werror)
endif()
if(YARVO_NO_INLINE)
  target_compile_definitions(yarvo_settings INTERFACE YARVO_NO_INLINE)
endif()
if(YARVO_SANITIZE)
  target_compile_options(yarvo_settings INTERFACE
    -fsanitize=${YARVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(yarvo_settings INTERFACE -fsanitize=${YARVO_SANITIZE})
endif()

# Debug-only invariant checks (Y_DEBUG_ASSERT) run in every build but
# Release and MinSizeRel; the tests of those checks are built the same way.
set(YARVO_DEBUG_ASSERTS_DEFINITION
    $<$<NOT:$<CONFIG:Release,MinSizeRel>>:YARVO_DEBUG_ASSERTS>)

# C++20 and C99, and the shared settings above, for one target of this
# project (a program or library; a target may set other standards after).
function(yarvo_use_settings target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    C_STANDARD 99 C_STANDARD_REQUIRED ON)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:yarvo_settings>)
endfunction()

# What the code of a library is compiled with: only the API is visible, calls
# between its own modules bind inside it, thread-locals take the initial-exec
# model, and the debug-only invariant checks are on as above.
function(yarvo_use_library_settings target)
  yarvo_use_settings(${target})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fno-semantic-interposition
    # Thread-locals at a fixed offset from the thread pointer, without a call.
    -ftls-model=initial-exec)
  target_compile_definitions(${target} PRIVATE ${YARVO_DEBUG_ASSERTS_DEFINITION})
endfunction()

# ---- the libraries ---------------------------------------------------------
# Shared-library numbers from the version data, counted the libtool way:
# current = 100 * minor + micro - interface age, age = binary age -
# interface age, revision = interface age; for 1.2.2 (ages 2 and 2) the
# files are lib*.so.200.0.2 with the SONAME lib*.so.200.
math(EXPR yarvo_lt_current
     "100 * ${YARVO_VERSION_MINOR} + ${YARVO_VERSION_MICRO} - ${YARVO_VERSION_INTERFACE_AGE}")
math(EXPR yarvo_lt_age "${YARVO_VERSION_BINARY_AGE} - ${YARVO_VERSION_INTERFACE_AGE}")
math(EXPR YARVO_SOVERSION "${yarvo_lt_current} - ${yarvo_lt_age}")
set(yarvo_so_version ${YARVO_SOVERSION}.${yarvo_lt_age}.${YARVO_VERSION_INTERFACE_AGE})

if(NOT yarvo_library_type MATCHES "^(SHARED|STATIC|BOTH)$")
  message(FATAL_ERROR "YARVO_LIBRARY_TYPE is SHARED, STATIC or BOTH, not '${yarvo_library_type}'")
endif()

# yarvo_add_library(name HEADERS header... SOURCES source...)
# The library `name`: its public headers, the first of which declares the
# exported API (the C header), and its sources, relative to the current
# folder. The sources are compiled once, into the object library
# name_objects, and linked into the kinds YARVO_LIBRARY_TYPE asks for: the
# shared library `name`, and the static library `name` (STATIC) or
# `name`_static (BOTH), both files named libname. Each comes with the ALIAS
# Yarvo12::<target> that the installed CMake package gives too. The global
# properties YARVO_LIBRARIES and YARVO_PUBLIC_HEADERS collect the library
# targets and the headers, for installation and the reference.
function(yarvo_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;SOURCES")
  list(TRANSFORM arg_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE headers)
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  list(GET headers 0 header)
  get_filename_component(header_dir ${header} DIRECTORY)

  add_library(${name}_objects OBJECT ${sources})
  yarvo_use_library_settings(${name}_objects)
  target_include_directories(${name}_objects PRIVATE ${header_dir})

  set(targets)
  if(yarvo_library_type MATCHES "SHARED|BOTH")
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
    yarvo_use_settings(${name})
    set_target_properties(${name} PROPERTIES
      SOVERSION ${YARVO_SOVERSION} VERSION ${yarvo_so_version})
    target_link_options(${name} PRIVATE "LINKER:-Bsymbolic-functions")
    yarvo_export_api(${name} ${header})
    list(APPEND targets ${name})
  endif()
  if(yarvo_library_type STREQUAL "STATIC")
    set(static ${name})
  elseif(yarvo_library_type STREQUAL "BOTH")
    set(static ${name}_static)
  endif()
  if(static)
    add_library(${static} STATIC $<TARGET_OBJECTS:${name}_objects>)
    set_target_properties(${static} PROPERTIES OUTPUT_NAME ${name})
    yarvo_alias_static_exports(${static} ${header})
    list(APPEND targets ${static})
  endif()

  foreach(target IN LISTS targets)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${header_dir}>)
    add_library(Yarvo12::${target} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY YARVO_LIBRARIES ${target})
  endforeach()
  set_property(TARGET ${name}_objects PROPERTY YARVO_LIBRARY_TARGETS ${targets})
  set_property(GLOBAL APPEND PROPERTY YARVO_PUBLIC_HEADERS ${headers})
endfunction()

# yarvo_link_libraries(name [PUBLIC|PRIVATE] library...)
# target_link_libraries for every kind of the library `name`: a kind links
# the same kind of this project's libraries (ythread_static links
# yarvo12_static), and the objects see the usage requirements of all.
function(yarvo_link_libraries name)
  target_link_libraries(${name}_objects ${ARGN})
  get_target_property(targets ${name}_objects YARVO_LIBRARY_TARGETS)
  foreach(target IN LISTS targets)
    string(REPLACE ${name} "" suffix ${target})
    set(items)
    foreach(item IN LISTS ARGN)
      if(TARGET ${item}_objects)
        string(APPEND item "${suffix}")
      endif()
      list(APPEND items ${item})
    endforeach()
    target_link_libraries(${target} ${items})
  endforeach()
endfunction()
