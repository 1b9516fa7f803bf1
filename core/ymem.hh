// State of the allocation module that the memory chunks share.
#ifndef YARVO_CORE_YMEM_HH
#define YARVO_CORE_YMEM_HH

#include "core/ylock.hh"

namespace yarvo::internal {

// Guards the process-wide list of memory chunks; created by y_mem_init().
extern YMutex mem_chunk_lock;

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YMEM_HH
