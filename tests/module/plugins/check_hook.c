/*
 * Holds the pointer's single definition, outside test and plug-in.
 */
#include <stddef.h>

#include "check_hook.h"

/* Read afresh at each check. */
YModuleInitCheckFunc module_test_check = NULL;
