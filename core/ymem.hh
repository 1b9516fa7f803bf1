// State of the allocation module that the memory chunks share.
#ifndef YARVO_CORE_YMEM_HH
#define YARVO_CORE_YMEM_HH

#include <cstdint>

#include "core/yarvo.h"
#include "core/ylock.hh"

namespace yarvo::internal {

// Guards the process-wide list of memory chunks; created by y_mem_init().
extern YMutex mem_chunk_lock;

// The fatal reports of a request the allocator cannot meet, also used by
// modules that refuse sizes their records cannot describe.
void report_allocation_failure(unsigned long size);
void report_reallocation_failure(unsigned long size);

// The order and the search of an allocate-and-free chunk's area tree. The
// tree recognises both and inlines them in its walks.

// Orders two areas by address, lower first.
inline int compare_addresses(const void *a, const void *b) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Where an atom lies relative to the part of an area that has been cut:
// before it, inside it (0) or past it.
inline int locate_atom(const void *area_key, const void *atom) {
  const auto *area = static_cast<const YMemArea *>(area_key);
  const auto address = reinterpret_cast<std::uintptr_t>(atom);
  const auto atoms = reinterpret_cast<std::uintptr_t>(area) + sizeof(YMemArea);
  if (address < atoms) return -1;
  if (address < atoms + area->index) return 0;
  return 1;
}

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YMEM_HH
