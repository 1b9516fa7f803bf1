/* A plug-in whose initialisation check refuses every load. */
#include <stdlib.h>

#include "ymodule.h"

YARVO_API const char *y_module_check_init(YModule *module);
YARVO_API void y_module_unload(YModule *module);

const char *y_module_check_init(YModule *module) {
  (void)module;
  return "version mismatch";
}

/* A refused module never registers its unload hook. */
void y_module_unload(YModule *module) {
  (void)module;
  abort();
}
