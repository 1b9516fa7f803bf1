// Checked allocation on top of the platform allocator, memory chunks of
// fixed-size atoms cut from larger areas, and node allocator records.
// The memory-chunk lock guards only the process-wide list of chunks; each
// chunk is guarded by the lock of the module that uses it.
#include "core/ymem.hh"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"

namespace yarvo::internal {
YMutex mem_chunk_lock = nullptr;
}  // namespace yarvo::internal

namespace {

constexpr char kModuleName[] = "ymem";

// Atoms follow the area header directly.
constexpr std::uint64_t kAreaHeaderSize = sizeof(YMemArea);
constexpr std::uint64_t kMaxAreaSize = 65536;
// Every atom holds at least the free-list link and keeps it aligned.
constexpr std::uint64_t kAtomAlignment = 8;
static_assert(kAreaHeaderSize % kAtomAlignment == 0);
static_assert(sizeof(void *) <= kAtomAlignment);

constexpr unsigned short kMaxPreallocCount = 65535;

// Newest first; guarded by mem_chunk_lock.
YMemChunk *mem_chunks = nullptr;

// A chunk as allocated: the record callers read, then what the chunk keeps
// to find the area of a freed atom without a search of the area tree: the
// area found last, which the next atom often shares, and the areas in
// address order (the tree holds them too, for callers that read it).
// Each new or released area moves the entries above it, so a chunk that
// outgrows the array searches its tree instead, until it is reset.
struct ChunkRecord {
  YMemChunk chunk;  // first: what callers see
  YMemArea *last_found;  // a live area of the chunk, or NULL
  YMemArea **by_address;  // the areas, lowest address first
  unsigned int n_areas;
  unsigned int capacity;
  bool unindexed;  // more areas than kMaxIndexedAreas were held
};

constexpr unsigned int kMaxIndexedAreas = 1024;
static_assert(offsetof(ChunkRecord, chunk) == 0);

ChunkRecord &record_of(YMemChunk *chunk) {
  return *reinterpret_cast<ChunkRecord *>(chunk);
}

// ---- sizing --------------------------------------------------------------

unsigned int rounded_atom_size(int atom_size) {
  const std::uint64_t size = static_cast<std::uint64_t>(atom_size);
  return static_cast<unsigned int>((size + kAtomAlignment - 1) &
                                   ~(kAtomAlignment - 1));
}

// Chooses the usable size of an area so that header and atoms together sit
// at a nearby power of two, never holding less than one atom.
unsigned int sized_area(unsigned int atom_size, unsigned int area_size) {
  // An area of 0 would never grow to hold an atom.
  std::uint64_t size = area_size == 0
                           ? atom_size
                           : std::min<std::uint64_t>(area_size, kMaxAreaSize);
  while (size < atom_size) size *= 2;
  const std::uint64_t whole = size + kAreaHeaderSize;
  std::uint64_t upper = 16;
  while (upper < whole) upper *= 2;
  const std::uint64_t lower = upper / 2;
  std::uint64_t chosen = whole - lower < upper - whole ? lower : upper;
  if (chosen < kAreaHeaderSize + atom_size) chosen = upper;
  return static_cast<unsigned int>(chosen - kAreaHeaderSize);
}

// ---- areas ---------------------------------------------------------------

char *area_atoms(YMemArea *area) {
  return reinterpret_cast<char *>(area) + kAreaHeaderSize;
}

// The accounting of an area that cutting, reuse and draining rely on: the
// cut part lies within the area, every atom in use was cut from it, and
// the bytes neither in use nor waiting on the free list fit in it.
bool accounting_holds(const YMemChunk *chunk, const YMemArea *area) {
  return area->index <= chunk->area_size &&
         area->free_bytes <= chunk->area_size &&
         std::uint64_t{area->allocated} * chunk->atom_size <= area->index;
}

std::uintptr_t address_of(const void *p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// The number of areas that begin at or below address. Freed atoms come in
// no order a branch could foresee, so the halving picks without one.
unsigned int areas_up_to(const ChunkRecord &record, std::uintptr_t address) {
  unsigned int n = record.n_areas;
  if (n == 0) return 0;
  YMemArea *const *base = record.by_address;
  while (n > 1) {
    const unsigned int half = n / 2;
    base = address_of(base[half]) <= address ? base + half : base;
    n -= half;
  }
  return static_cast<unsigned int>(base - record.by_address) +
         (address_of(*base) <= address ? 1 : 0);
}

void drop_index(ChunkRecord &record) {
  y_free(record.by_address);
  record.by_address = nullptr;
  record.n_areas = 0;
  record.capacity = 0;
  record.unindexed = true;
}

void index_area(YMemChunk *chunk, YMemArea *area) {
  ChunkRecord &record = record_of(chunk);
  if (record.unindexed) return;
  if (record.n_areas == kMaxIndexedAreas) return drop_index(record);
  if (record.n_areas == record.capacity) {
    record.capacity = std::max(8u, 2 * record.capacity);
    record.by_address = static_cast<YMemArea **>(y_realloc(
        record.by_address, record.capacity * sizeof(YMemArea *)));
  }
  const unsigned int at = areas_up_to(record, address_of(area));
  std::memmove(record.by_address + at + 1, record.by_address + at,
               (record.n_areas - at) * sizeof(YMemArea *));
  record.by_address[at] = area;
  record.n_areas++;
}

void unindex_area(YMemChunk *chunk, YMemArea *area) {
  ChunkRecord &record = record_of(chunk);
  if (record.last_found == area) record.last_found = nullptr;
  if (record.unindexed) return;
  const unsigned int at = areas_up_to(record, address_of(area)) - 1;
  Y_DEBUG_ASSERT(record.by_address[at] == area);
  std::memmove(record.by_address + at, record.by_address + at + 1,
               (record.n_areas - at - 1) * sizeof(YMemArea *));
  record.n_areas--;
}

void unindex_all_areas(YMemChunk *chunk) {
  ChunkRecord &record = record_of(chunk);
  record.last_found = nullptr;
  record.n_areas = 0;
  record.unindexed = false;
}

YMemArea *search_areas(YMemChunk *chunk, const void *atom) {
  const ChunkRecord &record = record_of(chunk);
  if (record.unindexed)
    return static_cast<YMemArea *>(
        y_tree_search(chunk->area_tree, yarvo::internal::locate_atom, atom));
  const unsigned int below = areas_up_to(record, address_of(atom));
  return below > 0 ? record.by_address[below - 1] : nullptr;
}

// The area whose cut part holds the atom, the one a search of the area
// tree finds: areas do not overlap, so only the last area that begins at
// or below the atom can hold it.
YMemArea *area_of(YMemChunk *chunk, const void *atom) {
  ChunkRecord &record = record_of(chunk);
  YMemArea *last = record.last_found;
  if (last != nullptr && yarvo::internal::locate_atom(last, atom) == 0)
    return last;
  YMemArea *area = search_areas(chunk, atom);
  // The atom was never handed out by this chunk, or its area is gone.
  Y_ASSERT(area != nullptr && yarvo::internal::locate_atom(area, atom) == 0);
  record.last_found = area;
  return area;
}

void link_area(YMemChunk *chunk, YMemArea *area) {
  area->prev = nullptr;
  area->next = chunk->areas;
  if (chunk->areas != nullptr) chunk->areas->prev = area;
  chunk->areas = area;
  chunk->area_count++;
}

void unlink_area(YMemChunk *chunk, YMemArea *area) {
  if (area->prev != nullptr)
    area->prev->next = area->next;
  else
    chunk->areas = area->next;
  if (area->next != nullptr) area->next->prev = area->prev;
  chunk->area_count--;
  Y_DEBUG_ASSERT(chunk->area_count >= 0);
}

void release_area(YMemChunk *chunk, YMemArea *area) {
  unindex_area(chunk, area);
  unlink_area(chunk, area);
  y_tree_remove(chunk->area_tree, area);
  y_free(area);
}

void release_all_areas(YMemChunk *chunk) {
  unindex_all_areas(chunk);
  YMemArea *area = chunk->areas;
  while (area != nullptr) {
    YMemArea *next = area->next;
    y_free(area);
    area = next;
  }
}

// Makes the spare area, or a fresh one, the area new atoms are cut from.
YMemArea *start_current_area(YMemChunk *chunk) {
  YMemArea *area = chunk->spare_area;
  if (area != nullptr) {
    chunk->spare_area = nullptr;
  } else {
    area =
        static_cast<YMemArea *>(y_malloc(kAreaHeaderSize + chunk->area_size));
    link_area(chunk, area);
    if (chunk->kind == Y_ALLOC_AND_FREE) {
      y_tree_insert(chunk->area_tree, area, area);
      index_area(chunk, area);
    }
  }
  area->index = 0;
  area->free_bytes = chunk->area_size;
  area->allocated = 0;
  area->marked = FALSE;
  chunk->current_area = area;
  return area;
}

// ---- free atoms ----------------------------------------------------------

// The link lives in the atom's first word; memcpy keeps it free of
// assumptions about what the caller stored there.
void *next_atom(void *atom) {
  void *next;
  std::memcpy(&next, atom, sizeof next);
  return next;
}

void set_next_atom(void *atom, void *next) {
  std::memcpy(atom, &next, sizeof next);
}

// Takes back an atom of a marked area, which is not reused; an area whose
// atoms have all come back is kept as the spare, or released if there is
// one already.
void drain_marked_atom(YMemChunk *chunk, YMemArea *area) {
  area->free_bytes += chunk->atom_size;
  Y_DEBUG_ASSERT(accounting_holds(chunk, area));
  if (area->free_bytes != chunk->area_size) return;
  if (area == chunk->current_area) chunk->current_area = nullptr;
  if (chunk->spare_area != nullptr)
    release_area(chunk, area);
  else
    chunk->spare_area = area;
  Y_DEBUG_ASSERT(chunk->marked_area_count > 0);
  chunk->marked_area_count--;
}

// Pops free atoms until one of an area in use turns up; atoms of marked
// areas are drained on the way. Returns NULL once the list is empty.
void *reuse_free_atom(YMemChunk *chunk) {
  while (chunk->atom_free_list != nullptr) {
    void *atom = chunk->atom_free_list;
    chunk->atom_free_list = next_atom(atom);
    YMemArea *area = area_of(chunk, atom);
    if (!area->marked) {
      area->allocated++;
      Y_DEBUG_ASSERT(accounting_holds(chunk, area));
      return atom;
    }
    drain_marked_atom(chunk, area);
  }
  return nullptr;
}

// An area whose last atom in use comes back is marked.
[[gnu::noinline]] void take_back_atom(YMemChunk *chunk, void *atom) {
  set_next_atom(atom, chunk->atom_free_list);
  chunk->atom_free_list = atom;
  YMemArea *area = area_of(chunk, atom);
  // Only an area with atoms in use takes one back: this fails on a second
  // release of an area's last atom.
  Y_DEBUG_ASSERT(area->allocated > 0);
  if (--area->allocated == 0) {
    area->marked = TRUE;
    chunk->marked_area_count++;
  }
}

// The index never passes the area size, so the difference cannot wrap.
bool has_room(const YMemChunk *chunk, const YMemArea *area) {
  return chunk->area_size - area->index >= chunk->atom_size;
}

void *cut_atom(YMemChunk *chunk, YMemArea *area) {
  void *atom = area_atoms(area) + area->index;
  area->index += chunk->atom_size;
  area->free_bytes -= chunk->atom_size;
  area->allocated++;
  Y_DEBUG_ASSERT(accounting_holds(chunk, area));
  return atom;
}

// Free atoms are used before new ones are cut; a full or missing current
// area is replaced.
[[gnu::noinline]] void *allocate_slowly(YMemChunk *chunk) {
  if (chunk->atom_free_list != nullptr) {
    void *atom = reuse_free_atom(chunk);
    if (atom != nullptr) return atom;
  }
  YMemArea *area = chunk->current_area;
  if (area == nullptr || !has_room(chunk, area))
    area = start_current_area(chunk);
  return cut_atom(chunk, area);
}

// ---- the chunk list ------------------------------------------------------

void link_chunk(YMemChunk *chunk) {
  yarvo::internal::LockGuard guard(yarvo::internal::mem_chunk_lock);
  chunk->next = mem_chunks;
  if (mem_chunks != nullptr) mem_chunks->prev = chunk;
  mem_chunks = chunk;
}

void unlink_chunk(YMemChunk *chunk) {
  yarvo::internal::LockGuard guard(yarvo::internal::mem_chunk_lock);
  if (chunk->prev != nullptr)
    chunk->prev->next = chunk->next;
  else
    mem_chunks = chunk->next;
  if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
}

YMemChunk *first_chunk() {
  yarvo::internal::LockGuard guard(yarvo::internal::mem_chunk_lock);
  return mem_chunks;
}

int count_chunks() {
  yarvo::internal::LockGuard guard(yarvo::internal::mem_chunk_lock);
  int count = 0;
  for (YMemChunk *chunk = mem_chunks; chunk != nullptr; chunk = chunk->next)
    count++;
  return count;
}

}  // namespace

namespace yarvo::internal {

void report_allocation_failure(unsigned long size) {
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "could not allocate %ld bytes",
        static_cast<long>(size));
}

void report_reallocation_failure(unsigned long size) {
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR, "could not reallocate %lu bytes",
        size);
}

}  // namespace yarvo::internal

extern "C" {

// ---- checked allocation --------------------------------------------------

void *y_malloc(unsigned long size) {
  if (size == 0) return nullptr;
  void *mem = std::malloc(size);
  if (mem == nullptr) yarvo::internal::report_allocation_failure(size);
  return mem;
}

void *y_malloc0(unsigned long size) {
  if (size == 0) return nullptr;
  void *mem = std::calloc(size, 1);
  if (mem == nullptr) yarvo::internal::report_allocation_failure(size);
  return mem;
}

void *y_realloc(void *mem, unsigned long size) {
  if (size == 0) {
    y_free(mem);
    return nullptr;
  }
  void *result = std::realloc(mem, size);
  if (result == nullptr) yarvo::internal::report_reallocation_failure(size);
  return result;
}

void y_free(void *mem) {
  if (mem != nullptr) std::free(mem);
}

void y_mem_profile(void) {}

void y_mem_check(void *) {}

void y_mem_init(void) {
  yarvo::internal::store_handle(yarvo::internal::mem_chunk_lock,
                                Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new());
}

// ---- memory chunks -------------------------------------------------------

YMemChunk *y_mem_chunk_new(const char *name, int atom_size,
                           unsigned int area_size, int kind) {
  Y_RETURN_VAL_IF_FAIL(atom_size > 0, NULL);
  auto *chunk = &static_cast<ChunkRecord *>(y_malloc0(sizeof(ChunkRecord)))->chunk;
  chunk->name = name;
  chunk->kind = kind;
  if (kind == Y_ALLOC_AND_FREE)
    chunk->area_tree = y_tree_new(yarvo::internal::compare_addresses);
  chunk->atom_size = rounded_atom_size(atom_size);
  chunk->area_size = sized_area(chunk->atom_size, area_size);
  link_chunk(chunk);
  return chunk;
}

void y_mem_chunk_destroy(YMemChunk *mem_chunk) {
  Y_RETURN_IF_FAIL(mem_chunk != NULL);
  release_all_areas(mem_chunk);
  unlink_chunk(mem_chunk);
  if (mem_chunk->area_tree != nullptr) y_tree_destroy(mem_chunk->area_tree);
  y_free(record_of(mem_chunk).by_address);
  y_free(mem_chunk);
}

void *y_mem_chunk_alloc(YMemChunk *mem_chunk) {
  Y_RETURN_VAL_IF_FAIL(mem_chunk != NULL, NULL);
  // Cutting from the current area is the common case; it is kept free of
  // calls so that it needs no stack frame, and straight after the checks.
  YMemArea *area = mem_chunk->current_area;
  if (mem_chunk->atom_free_list != nullptr || area == nullptr ||
      !has_room(mem_chunk, area)) [[unlikely]]
    return allocate_slowly(mem_chunk);
  return cut_atom(mem_chunk, area);
}

void *y_mem_chunk_alloc0(YMemChunk *mem_chunk) {
  void *atom = y_mem_chunk_alloc(mem_chunk);
  if (atom != nullptr) std::memset(atom, 0, mem_chunk->atom_size);
  return atom;
}

void y_mem_chunk_free(YMemChunk *mem_chunk, void *mem) {
  Y_RETURN_IF_FAIL(mem_chunk != NULL);
  Y_RETURN_IF_FAIL(mem != NULL);
  if (mem_chunk->kind == Y_ALLOC_AND_FREE) take_back_atom(mem_chunk, mem);
}

void y_mem_chunk_clean(YMemChunk *mem_chunk) {
  Y_RETURN_IF_FAIL(mem_chunk != NULL);
  if (mem_chunk->kind != Y_ALLOC_AND_FREE) return;
  void *kept = nullptr;  // the last atom left on the list
  void *atom = mem_chunk->atom_free_list;
  while (atom != nullptr) {
    void *next = next_atom(atom);
    YMemArea *area = area_of(mem_chunk, atom);
    if (!area->marked) {
      kept = atom;
      atom = next;
      continue;
    }
    if (kept != nullptr)
      set_next_atom(kept, next);
    else
      mem_chunk->atom_free_list = next;
    area->free_bytes += mem_chunk->atom_size;
    Y_DEBUG_ASSERT(accounting_holds(mem_chunk, area));
    if (area->free_bytes == mem_chunk->area_size) {
      if (area == mem_chunk->current_area) mem_chunk->current_area = nullptr;
      Y_DEBUG_ASSERT(mem_chunk->marked_area_count > 0);
      mem_chunk->marked_area_count--;
      release_area(mem_chunk, area);
    }
    atom = next;
  }
}

void y_mem_chunk_reset(YMemChunk *mem_chunk) {
  Y_RETURN_IF_FAIL(mem_chunk != NULL);
  release_all_areas(mem_chunk);
  mem_chunk->area_count = 0;
  mem_chunk->marked_area_count = 0;
  mem_chunk->current_area = nullptr;
  mem_chunk->areas = nullptr;
  mem_chunk->spare_area = nullptr;
  mem_chunk->atom_free_list = nullptr;
  if (mem_chunk->area_tree != nullptr) {
    y_tree_destroy(mem_chunk->area_tree);
    mem_chunk->area_tree = y_tree_new(yarvo::internal::compare_addresses);
  }
}

void y_mem_chunk_print(YMemChunk *mem_chunk) {
  Y_RETURN_IF_FAIL(mem_chunk != NULL);
  long in_use = 0;
  for (YMemArea *area = mem_chunk->areas; area != nullptr; area = area->next)
    in_use += static_cast<long>(mem_chunk->area_size) -
              static_cast<long>(area->free_bytes);
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO,
        "%s: %ld bytes using %d mem areas", mem_chunk->name, in_use,
        mem_chunk->area_count);
}

void y_mem_chunk_info(void) {
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO, "%d mem chunks", count_chunks());
  for (YMemChunk *chunk = first_chunk(); chunk != nullptr; chunk = chunk->next)
    y_mem_chunk_print(chunk);
}

void y_blow_chunks(void) {
  for (YMemChunk *chunk = first_chunk(); chunk != nullptr; chunk = chunk->next)
    y_mem_chunk_clean(chunk);
}

// ---- allocators ----------------------------------------------------------

YAllocator *y_allocator_new(const char *name, unsigned int n_preallocs) {
  Y_RETURN_VAL_IF_FAIL(name != NULL, NULL);
  auto *allocator = static_cast<YAllocator *>(y_malloc0(sizeof(YAllocator)));
  allocator->name = y_strdup(name);
  allocator->prealloc_count = static_cast<unsigned short>(
      std::clamp<unsigned int>(n_preallocs, 1, kMaxPreallocCount));
  allocator->is_unused = TRUE;
  allocator->kind = 0;
  return allocator;
}

void y_allocator_free(YAllocator *allocator) {
  Y_RETURN_IF_FAIL(allocator != NULL);
  Y_RETURN_IF_FAIL(allocator->is_unused == TRUE);
  y_free(allocator->name);
  if (allocator->mem_chunk != nullptr)
    y_mem_chunk_destroy(allocator->mem_chunk);
  y_free(allocator);
}

}  // extern "C"
