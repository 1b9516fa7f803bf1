// Locks and keys that y_mutex_init() creates for the per-thread values of
// static private data.
#ifndef YARVO_CORE_YMUTEX_HH
#define YARVO_CORE_YMUTEX_HH

#include "core/yarvo.h"

namespace yarvo::internal {

// Guards the assignment of static private indexes.
extern YMutex static_private_index_lock;
// Key under which each thread keeps its array of static private values.
extern YPrivate static_private_key;

// Creates static_private_key and hands the process-wide values set before
// thread support to the initialising thread (steps 1 to 3 of thread
// initialisation).
void static_private_hand_over_to_first_thread();

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YMUTEX_HH
