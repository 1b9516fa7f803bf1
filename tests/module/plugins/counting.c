/* A plug-in with both entry points. The unload hook calls the function the
 * test stores in counting_on_unload. The check refuses to initialise a
 * loaded copy again before its unload hook ran, which would mean two live
 * records for one library. */
#include <stddef.h>

#include "ymodule.h"

YARVO_API extern YModuleUnloadFunc counting_on_unload;
YARVO_API const char *y_module_check_init(YModule *module);
YARVO_API void y_module_unload(YModule *module);

YModuleUnloadFunc counting_on_unload = NULL;
static int initialised = 0;  /* checked and not yet unloaded */

const char *y_module_check_init(YModule *module) {
  (void)module;
  if (initialised) return "initialised twice";
  initialised = 1;
  return NULL;
}

void y_module_unload(YModule *module) {
  initialised = 0;
  if (counting_on_unload != NULL) counting_on_unload(module);
}
