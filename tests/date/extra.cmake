# Locales for the parsing tests, compiled from the system's locale sources
# into the build tree; nothing on the system changes. A locale that cannot be
# built is skipped, with a message, by the tests that need it.
find_program(YTEST_LOCALEDEF localedef)
set(date_locale_dir ${CMAKE_CURRENT_BINARY_DIR}/date-locales)
set(date_locale_outputs)
if(YTEST_LOCALEDEF)
  foreach(locale en_US en_GB en_DK de_DE)
    set(locale_path ${date_locale_dir}/${locale}.UTF-8)
    add_custom_command(
      OUTPUT ${locale_path}/LC_TIME
      COMMAND ${CMAKE_COMMAND} -E make_directory ${date_locale_dir}
      # localedef warns (and exits non-zero) on harmless charmap notes.
      COMMAND sh -c "\"$1\" -c -i \"$2\" -f UTF-8 \"$3\" >/dev/null 2>&1 || true"
              sh ${YTEST_LOCALEDEF} ${locale} ${locale_path}
      COMMENT "Compiling the test locale ${locale}.UTF-8"
      VERBATIM)
    list(APPEND date_locale_outputs ${locale_path}/LC_TIME)
  endforeach()
endif()
add_custom_target(date_test_locales DEPENDS ${date_locale_outputs})
add_dependencies(${target} date_test_locales)
target_compile_definitions(${target} PRIVATE
  YTEST_DATE_LOCALE_DIR="${date_locale_dir}")
