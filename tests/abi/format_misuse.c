/* Callers that pass an argument of the wrong type for their format. Each
 * is compiled on its own; the compiler must warn about it. */
#include <yarvo.h>

void misuse(void);

void misuse(void) {
#if defined(MISUSE_Y_LOG)
  y_log("app", Y_LOG_LEVEL_MESSAGE, "%d", "not a number");
#elif defined(MISUSE_Y_PRINT)
  y_print("%s", 42);
#elif defined(MISUSE_Y_PRINTERR)
  y_printerr("%s", 42);
#elif defined(MISUSE_Y_STRDUP_PRINTF)
  y_free(y_strdup_printf("%d", "not a number"));
#elif defined(MISUSE_Y_SNPRINTF)
  char buffer[8];
  y_snprintf(buffer, sizeof buffer, "%s", 3.5);
#elif defined(MISUSE_Y_STRING_SPRINTF)
  YString *string = y_string_new("");
  y_string_sprintf(string, "%d", "not a number");
  y_string_free(string, TRUE);
#elif defined(MISUSE_Y_STRING_SPRINTFA)
  YString *string = y_string_new("");
  y_string_sprintfa(string, "%s", 7);
  y_string_free(string, TRUE);
#elif defined(MISUSE_Y_SCANNER_ERROR)
  YScanner *scanner = y_scanner_new(NULL);
  y_scanner_error(scanner, "%s", 7);
  y_scanner_destroy(scanner);
#elif defined(MISUSE_Y_SCANNER_WARN)
  YScanner *scanner = y_scanner_new(NULL);
  y_scanner_warn(scanner, "%d", "not a number");
  y_scanner_destroy(scanner);
#else
#error "name a MISUSE_ case"
#endif
}
