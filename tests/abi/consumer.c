/* Uses the library the way a C application does. */
#include <string.h>

#include <ythread.h>

/* Every export is there under its upper-case name too. */
void Y_FREE(void *mem);

int main(void) {
  char *text;
  int ok;

  y_thread_support_init();
  text = y_strdup_printf("%s %s", "consumer", "ok");
  ok = strcmp(text, "consumer ok") == 0;
  Y_FREE(text);
  if (ok) y_print("consumer ok\n");
  return ok ? 0 : 1;
}
