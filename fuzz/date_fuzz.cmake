# A German time locale for the date target, compiled from the machine's
# locale sources into the build tree; nothing on the system changes. The
# target parses under "C" alone when it cannot be built.
find_program(YFUZZ_LOCALEDEF localedef)
set(fuzz_locale_dir ${CMAKE_CURRENT_BINARY_DIR}/locales)
set(fuzz_locale ${fuzz_locale_dir}/de_DE.UTF-8)
if(YFUZZ_LOCALEDEF)
  add_custom_command(
    OUTPUT ${fuzz_locale}/LC_TIME
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_locale_dir}
    # localedef warns (and exits non-zero) on harmless charmap notes.
    COMMAND sh -c "\"$1\" -c -i de_DE -f UTF-8 \"$2\" >/dev/null 2>&1 || true"
            sh ${YFUZZ_LOCALEDEF} ${fuzz_locale}
    COMMENT "Compiling the fuzzing locale de_DE.UTF-8"
    VERBATIM)
  add_custom_target(fuzz_locales DEPENDS ${fuzz_locale}/LC_TIME)
  add_dependencies(${name} fuzz_locales)
endif()
target_compile_definitions(${name} PRIVATE YFUZZ_LOCALE_DIR="${fuzz_locale_dir}")
