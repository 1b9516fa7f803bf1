// Quarks, keyed data lists and datasets. The quark lock guards interning;
// interned quarks are read without it. The dataset lock guards the location table, its one-entry cache,
// both record chunks and the entry free list, and every list change.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ylock.hh"

struct _YData {
  YData *next;
  YQuark id;
  void *data;
  YDestroyNotify destroy_func;
};

namespace {

constexpr char kModuleName[] = "ydataset";

using yarvo::internal::LockGuard;

// ---- quarks -------------------------------------------------------------
// Interning takes the quark lock; reading does not. A quark is published
// once its string is in place: the strings by quark sit in blocks of 512
// that never move, and an open-addressing index from string hash to quark
// serves the lookups. Both grow by new copies; the old ones stay behind for
// readers that may still be inside them, so nothing a reader holds is ever
// freed.

constexpr YQuark kQuarkBlockSize = 512;

YStaticMutex quark_lock = Y_STATIC_MUTEX_INIT;
// The string-to-quark table; guarded by quark_lock.
YHashTable *quark_ht = nullptr;

// The blocks of strings, by quark - 1. Guarded by quark_lock, published
// for readers through quark_count.
struct QuarkBlocks {
  QuarkBlocks *previous;  // the smaller copy this one replaced
  unsigned int capacity;  // blocks it has room for
  const char ***blocks;
};
std::atomic<QuarkBlocks *> quark_blocks = nullptr;
std::atomic<YQuark> quark_count = 0;

// Slots hold the string's hash in the high half and its quark in the low
// half; 0 is an empty slot. At most half the slots are used.
struct QuarkIndex {
  QuarkIndex *previous;
  unsigned int mask;
  std::uint64_t *slots;
};
std::atomic<QuarkIndex *> quark_index = nullptr;
constexpr unsigned int kFirstIndexSize = 1024;

std::uint64_t load_slot(std::uint64_t &slot) {
  return std::atomic_ref<std::uint64_t>(slot).load(std::memory_order_acquire);
}

// The string of a published quark, 0 < quark <= quark_count.
const char *quark_string(YQuark quark) {
  const QuarkBlocks *published = quark_blocks.load(std::memory_order_acquire);
  return published->blocks[(quark - 1) / kQuarkBlockSize]
                          [(quark - 1) % kQuarkBlockSize];
}

// The quark of an interned string, or 0; takes no lock.
YQuark quark_of(const char *string) {
  const QuarkIndex *index = quark_index.load(std::memory_order_acquire);
  if (index == nullptr) return 0;
  const unsigned int hash = y_str_hash(string);
  for (unsigned int i = hash & index->mask;; i = (i + 1) & index->mask) {
    const std::uint64_t slot = load_slot(index->slots[i]);
    if (slot == 0) return 0;
    const auto quark = static_cast<YQuark>(slot);
    if (slot >> 32 == hash && std::strcmp(quark_string(quark), string) == 0)
      return quark;
  }
}

void index_put(QuarkIndex *index, std::uint64_t slot) {
  unsigned int i = static_cast<unsigned int>(slot >> 32) & index->mask;
  while (index->slots[i] != 0) i = (i + 1) & index->mask;
  std::atomic_ref<std::uint64_t>(index->slots[i])
      .store(slot, std::memory_order_release);
}

QuarkIndex *index_new(unsigned int size, QuarkIndex *previous) {
  auto *index = static_cast<QuarkIndex *>(y_malloc(sizeof(QuarkIndex)));
  index->previous = previous;
  index->mask = size - 1;
  index->slots = static_cast<std::uint64_t *>(
      y_malloc0(sizeof(std::uint64_t) * static_cast<unsigned long>(size)));
  return index;
}

// Adds a quark to the index (quark lock held), first moving to a copy
// twice the size when it would be more than half full.
void index_add(YQuark quark, const char *string) {
  QuarkIndex *index = quark_index.load(std::memory_order_relaxed);
  if (index == nullptr) {
    index = index_new(kFirstIndexSize, nullptr);
    quark_index.store(index, std::memory_order_release);
  } else if (2 * static_cast<unsigned long>(quark) > index->mask + 1ul) {
    QuarkIndex *larger = index_new(2 * (index->mask + 1), index);
    for (unsigned int i = 0; i <= index->mask; ++i)
      if (index->slots[i] != 0) index_put(larger, index->slots[i]);
    index = larger;
    quark_index.store(index, std::memory_order_release);
  }
  index_put(index, std::uint64_t{y_str_hash(string)} << 32 | quark);
}

// Stores the string of the next quark (quark lock held): a new block when
// the count is a multiple of 512, in a copy of the blocks with twice the
// room when they are full.
void blocks_add(YQuark count, const char *string) {
  QuarkBlocks *published = quark_blocks.load(std::memory_order_relaxed);
  const unsigned int block = count / kQuarkBlockSize;
  if (count % kQuarkBlockSize == 0) {
    if (published == nullptr || block == published->capacity) {
      auto *larger = static_cast<QuarkBlocks *>(y_malloc(sizeof(QuarkBlocks)));
      larger->previous = published;
      larger->capacity = published != nullptr ? 2 * published->capacity : 1;
      larger->blocks = static_cast<const char ***>(
          y_malloc(sizeof(const char **) * larger->capacity));
      for (unsigned int i = 0; i < block; ++i)
        larger->blocks[i] = published->blocks[i];
      published = larger;
    }
    published->blocks[block] = static_cast<const char **>(
        y_malloc(sizeof(const char *) * kQuarkBlockSize));
  }
  published->blocks[block][count % kQuarkBlockSize] = string;
  quark_blocks.store(published, std::memory_order_release);
}

YQuark quark_new(const char *string) {
  const YQuark count = quark_count.load(std::memory_order_relaxed);
  blocks_add(count, string);
  const YQuark quark = count + 1;
  quark_count.store(quark, std::memory_order_release);
  y_hash_table_insert(
      quark_ht, const_cast<char *>(string),
      reinterpret_cast<void *>(static_cast<std::uintptr_t>(quark)));
  index_add(quark, string);
  return quark;
}

// Returns the quark of string, interning the copy that make_copy gives
// when the string is new. An interned string is found without the lock.
template <typename MakeCopy>
YQuark quark_intern(const char *string, MakeCopy make_copy) {
  if (const YQuark quark = quark_of(string)) return quark;
  LockGuard guard(quark_lock);
  if (quark_ht == nullptr) quark_ht = y_hash_table_new(y_str_hash, y_str_equal);
  const YQuark quark = static_cast<YQuark>(reinterpret_cast<std::uintptr_t>(
      y_hash_table_lookup(quark_ht, string)));
  return quark != 0 ? quark : quark_new(make_copy(string));
}

// ---- entry and dataset records ------------------------------------------

struct YDataset {
  const void *location;
  YData *datalist;
};

constexpr unsigned int kDatasetsPerArea = 32;
constexpr unsigned int kEntriesPerArea = 128;
constexpr unsigned int kMaxFreeEntries = 512;

YStaticMutex dataset_lock = Y_STATIC_MUTEX_INIT;
// Guarded by dataset_lock.
YHashTable *y_dataset_location_ht = nullptr;
YDataset *dataset_cache = nullptr;
YMemChunk *dataset_mem_chunk = nullptr;
YMemChunk *entry_mem_chunk = nullptr;
YData *entry_free_list = nullptr;
unsigned int entry_free_count = 0;

void y_data_initialize() {
  Y_RETURN_IF_FAIL(y_dataset_location_ht == NULL);
  y_dataset_location_ht = y_hash_table_new(y_direct_hash, nullptr);
  dataset_cache = nullptr;
  dataset_mem_chunk =
      y_mem_chunk_new("YDataset MemChunk", sizeof(YDataset),
                      sizeof(YDataset) * kDatasetsPerArea, Y_ALLOC_AND_FREE);
  entry_mem_chunk =
      y_mem_chunk_new("YData MemChunk", sizeof(YData),
                      sizeof(YData) * kEntriesPerArea, Y_ALLOC_AND_FREE);
}

void ensure_initialized() {
  if (y_dataset_location_ht == nullptr) y_data_initialize();
}

YData *entry_new(YQuark id, void *data, YDestroyNotify destroy_func,
                 YData *next) {
  YData *entry;
  if (entry_free_list != nullptr) {
    entry = entry_free_list;
    entry_free_list = entry->next;
    entry_free_count -= 1;
  } else {
    entry = static_cast<YData *>(y_mem_chunk_alloc(entry_mem_chunk));
  }
  entry->next = next;
  entry->id = id;
  entry->data = data;
  entry->destroy_func = destroy_func;
  return entry;
}

void entry_release(YData *entry) {
  if (entry_free_count < kMaxFreeEntries) {
    entry->next = entry_free_list;
    entry_free_list = entry;
    entry_free_count += 1;
  } else {
    y_mem_chunk_free(entry_mem_chunk, entry);
  }
}

// Notifies and releases every entry of a list taken off its head.
void entries_destroy(YData *list) {
  while (list != nullptr) {
    YData *next = list->next;
    if (list->destroy_func != nullptr) list->destroy_func(list->data);
    entry_release(list);
    list = next;
  }
}

// ---- datasets -----------------------------------------------------------

YDataset *dataset_lookup(const void *location) {
  if (dataset_cache != nullptr && dataset_cache->location == location)
    return dataset_cache;
  auto *dataset = static_cast<YDataset *>(
      y_hash_table_lookup(y_dataset_location_ht, location));
  if (dataset != nullptr) dataset_cache = dataset;
  return dataset;
}

YDataset *dataset_lookup_or_create(const void *location) {
  YDataset *dataset = dataset_lookup(location);
  if (dataset != nullptr) return dataset;
  dataset = static_cast<YDataset *>(y_mem_chunk_alloc(dataset_mem_chunk));
  dataset->location = location;
  dataset->datalist = nullptr;
  y_hash_table_insert(y_dataset_location_ht, const_cast<void *>(location),
                      dataset);
  return dataset;
}

void dataset_free_empty(YDataset *dataset) {
  if (dataset_cache == dataset) dataset_cache = nullptr;
  y_hash_table_remove(y_dataset_location_ht, dataset->location);
  y_mem_chunk_free(dataset_mem_chunk, dataset);
}

// Notifications may add data to the location, or destroy it, so the
// location is looked up afresh until no dataset is left.
void dataset_destroy_internal(YDataset *dataset) {
  const void *location = dataset->location;
  while (dataset != nullptr) {
    if (dataset->datalist == nullptr) {
      dataset_free_empty(dataset);
      return;
    }
    YData *list = dataset->datalist;
    dataset->datalist = nullptr;
    entries_destroy(list);
    dataset = dataset_lookup(location);
  }
}

// ---- lists --------------------------------------------------------------

// The link that points to key_id's entry, or the NULL link at the end.
YData **find_entry_link(YData **datalist, YQuark key_id) {
  YData **link = datalist;
  while (*link != nullptr && (*link)->id != key_id) link = &(*link)->next;
  return link;
}

// Unlinks key_id's entry from the list; a dataset left empty goes away at
// once, before the caller notifies. Returns the entry, or NULL.
YData *entry_unlink(YData **datalist, YQuark key_id, YDataset *dataset) {
  YData **link = find_entry_link(datalist, key_id);
  YData *entry = *link;
  if (entry == nullptr) return nullptr;
  *link = entry->next;
  if (dataset != nullptr && dataset->datalist == nullptr)
    dataset_free_empty(dataset);
  return entry;
}

void entry_remove(YData **datalist, YQuark key_id, YDataset *dataset,
                  bool notify) {
  YData *entry = entry_unlink(datalist, key_id, dataset);
  if (entry == nullptr) return;
  if (notify && entry->destroy_func != nullptr)
    entry->destroy_func(entry->data);
  entry_release(entry);
}

// Stores data under key_id, or with NULL data removes the entry with its
// notification. dataset is the owner of datalist, or NULL for a plain list.
void datalist_set(YData **datalist, YQuark key_id, void *data,
                  YDestroyNotify destroy_func, YDataset *dataset) {
  if (data == nullptr) {
    entry_remove(datalist, key_id, dataset, true);
    return;
  }
  YData *entry = *find_entry_link(datalist, key_id);
  if (entry == nullptr) {
    *datalist = entry_new(key_id, data, destroy_func, *datalist);
    return;
  }
  void *old_data = entry->data;
  YDestroyNotify old_destroy_func = entry->destroy_func;
  entry->data = data;
  entry->destroy_func = destroy_func;
  // The new data is visible before the old one is let go.
  if (old_destroy_func != nullptr) old_destroy_func(old_data);
}

void *datalist_get(YData *datalist, YQuark key_id) {
  for (YData *entry = datalist; entry != nullptr; entry = entry->next)
    if (entry->id == key_id) return entry->data;
  return nullptr;
}

void datalist_walk(YData *datalist, YDataForeachFunc func, void *user_data) {
  while (datalist != nullptr) {
    YData *entry = datalist;
    func(entry->id, entry->data, user_data);
    datalist = entry->next;
  }
}

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YQuark y_quark_try_string(const char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, 0);
  return quark_of(string);
}

YQuark y_quark_from_string(const char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, 0);
  return quark_intern(
      string, [](const char *s) -> const char * { return y_strdup(s); });
}

YQuark y_quark_from_static_string(const char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, 0);
  return quark_intern(string, [](const char *s) { return s; });
}

const char *y_quark_to_string(YQuark quark) {
  if (quark == 0 || quark > quark_count.load(std::memory_order_acquire))
    return nullptr;
  return quark_string(quark);
}

void y_datalist_init(YData **datalist) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  *datalist = nullptr;
}

void y_datalist_clear(YData **datalist) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  LockGuard guard(dataset_lock);
  ensure_initialized();
  // Notifications may add entries to the list; they are cleared in turn.
  while (*datalist != nullptr) {
    YData *list = *datalist;
    *datalist = nullptr;
    entries_destroy(list);
  }
}

void y_datalist_id_set_data_full(YData **datalist, YQuark key_id, void *data,
                                 YDestroyNotify destroy_func) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  if (data == nullptr) Y_RETURN_IF_FAIL(destroy_func == NULL);
  if (data != nullptr) Y_RETURN_IF_FAIL(key_id > 0);
  if (key_id == 0) return;
  LockGuard guard(dataset_lock);
  ensure_initialized();
  datalist_set(datalist, key_id, data, destroy_func, nullptr);
}

void y_datalist_id_remove_no_notify(YData **datalist, YQuark key_id) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  if (key_id == 0) return;
  LockGuard guard(dataset_lock);
  if (y_dataset_location_ht == nullptr) return;
  entry_remove(datalist, key_id, nullptr, false);
}

void *y_datalist_id_get_data(YData **datalist, YQuark key_id) {
  Y_RETURN_VAL_IF_FAIL(datalist != NULL, nullptr);
  if (key_id == 0) return nullptr;
  return datalist_get(*datalist, key_id);
}

void y_datalist_foreach(YData **datalist, YDataForeachFunc func,
                        void *user_data) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  datalist_walk(*datalist, func, user_data);
}

void y_dataset_id_set_data_full(const void *dataset_location, YQuark key_id,
                                void *data, YDestroyNotify destroy_func) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  if (data == nullptr) Y_RETURN_IF_FAIL(destroy_func == NULL);
  if (data != nullptr) Y_RETURN_IF_FAIL(key_id > 0);
  if (key_id == 0) return;
  LockGuard guard(dataset_lock);
  ensure_initialized();
  YDataset *dataset = dataset_lookup_or_create(dataset_location);
  datalist_set(&dataset->datalist, key_id, data, destroy_func, dataset);
}

void y_dataset_id_remove_no_notify(const void *dataset_location,
                                   YQuark key_id) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  if (key_id == 0) return;
  LockGuard guard(dataset_lock);
  if (y_dataset_location_ht == nullptr) return;
  YDataset *dataset = dataset_lookup(dataset_location);
  if (dataset != nullptr)
    entry_remove(&dataset->datalist, key_id, dataset, false);
}

void *y_dataset_id_get_data(const void *dataset_location, YQuark key_id) {
  Y_RETURN_VAL_IF_FAIL(dataset_location != NULL, nullptr);
  if (key_id == 0) return nullptr;
  LockGuard guard(dataset_lock);
  if (y_dataset_location_ht == nullptr) return nullptr;
  YDataset *dataset = dataset_lookup(dataset_location);
  return dataset != nullptr ? datalist_get(dataset->datalist, key_id) : nullptr;
}

void y_dataset_foreach(const void *dataset_location, YDataForeachFunc func,
                       void *user_data) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  YData *list;
  {
    LockGuard guard(dataset_lock);
    if (y_dataset_location_ht == nullptr) return;
    YDataset *dataset = dataset_lookup(dataset_location);
    if (dataset == nullptr) return;
    list = dataset->datalist;
  }
  datalist_walk(list, func, user_data);
}

void y_dataset_destroy(const void *dataset_location) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  LockGuard guard(dataset_lock);
  if (y_dataset_location_ht == nullptr) return;
  YDataset *dataset = dataset_lookup(dataset_location);
  if (dataset != nullptr) dataset_destroy_internal(dataset);
}

}  // extern "C"
