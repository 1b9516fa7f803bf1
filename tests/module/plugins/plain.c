/* A plug-in without the optional entry points. */
#include "ymodule.h"

YARVO_API int plain_answer(void);

int plain_answer(void) { return 42; }
