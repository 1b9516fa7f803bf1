/* The initialisation check that the "delegating" plug-in runs. A test must
 * store it before the plug-in is loaded, so it lives in a small library of
 * its own that the test program and the plug-in share. */
#ifndef YARVO_TESTS_MODULE_PLUGINS_CHECK_HOOK_H
#define YARVO_TESTS_MODULE_PLUGINS_CHECK_HOOK_H

#include "ymodule.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NULL: the plug-in accepts every load. */
YARVO_API extern YModuleInitCheckFunc module_test_check;

#ifdef __cplusplus
}
#endif

#endif /* YARVO_TESTS_MODULE_PLUGINS_CHECK_HOOK_H */
