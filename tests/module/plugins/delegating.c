/* A plug-in whose initialisation check is the one the test stored. */
#include <stddef.h>

#include "check_hook.h"

YARVO_API const char *y_module_check_init(YModule *module);

const char *y_module_check_init(YModule *module) {
  return module_test_check != NULL ? module_test_check(module) : NULL;
}
