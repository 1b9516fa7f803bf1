/* A first program: logs in a domain of its own and prints. */
#include <yarvo.h>

static void note_warning(const char *log_domain, YLogLevelFlags log_level,
                         const char *message, void *user_data) {
  int *count = user_data;
  (void)log_domain;
  (void)log_level;
  ++*count;
  y_print("[hello] noted: %s\n", message);
}

int main(void) {
  int warnings = 0;
  char *greeting = y_strdup_printf("Hello from %s %d.%d", "yarvo", 1, 2);
  unsigned int id;

  y_print("%s\n", greeting);
  y_free(greeting);

  /* Through the default handler: "hello-Message: ..." on standard output. */
  y_log("hello", Y_LOG_LEVEL_MESSAGE, "logging in domain \"%s\"", "hello");

  /* A handler of our own takes over this domain's warnings. */
  id = y_log_set_handler("hello", Y_LOG_LEVEL_WARNING, note_warning, &warnings);
  y_log("hello", Y_LOG_LEVEL_WARNING, "disk %d%% full", 91);
  y_log_remove_handler("hello", id);

  y_print("%d warning(s) handled\n", warnings);
  return warnings == 1 ? 0 : 1;
}
