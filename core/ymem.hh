// State of the allocation module that the memory chunks share.
#ifndef YARVO_CORE_YMEM_HH
#define YARVO_CORE_YMEM_HH

#include "core/ylock.hh"

namespace yarvo::internal {

// Guards the process-wide list of memory chunks; created by y_mem_init().
extern YMutex mem_chunk_lock;

// The fatal reports of a request the allocator cannot meet, also used by
// modules that refuse sizes their records cannot describe.
void report_allocation_failure(unsigned long size);
void report_reallocation_failure(unsigned long size);

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YMEM_HH
