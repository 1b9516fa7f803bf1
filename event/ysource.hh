// Main-loop sources of the library's own kinds (timeouts, idle functions,
// channel watches), added by the modules that define them.
#ifndef YARVO_EVENT_YSOURCE_HH
#define YARVO_EVENT_YSOURCE_HH

#include "core/yarvo.h"

namespace yarvo::internal {

// y_source_add() for a kind whose prepare and check functions call nothing
// of the application's and take no lock: the iteration then asks such a
// source with the main-loop lock held, without a reference, and without
// counting the call as one in progress.
unsigned int add_library_source(int priority, int can_recurse,
                                YSourceFuncs *funcs, void *source_data,
                                void *user_data, YDestroyNotify notify);

}  // namespace yarvo::internal

#endif  // YARVO_EVENT_YSOURCE_HH
