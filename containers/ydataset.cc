// Quarks, keyed data lists and datasets. The quark lock guards interning;
// interned quarks are read without it. The dataset lock, sharded by
// location, guards the location tables, their one-entry caches and every
// list change; the dataset and entry records come from pools of their own.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/ypool.hh"

// Interns strings as small integer ids and attaches keyed data, with optional destroy
// notifications, to caller-held lists or to plain addresses. Strings go through quark_intern,
// which finds the existing id or appends a new one, and ids of that type key the entries of a
// singly linked list. A dataset is such a list hung on a record found by address; both forms share
// the same set and remove helpers, which get a null dataset for a caller-held list. The first call
// that stores or clears data sets up the storage. On removal an entry is unlinked before its
// notification runs and recycled only after it.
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

// Each pool has its own lock, taken inside a dataset lock. Released entries
// wait on a free list of at most kMaxFreeEntries before they go back to
// their chunk.
using yarvo::internal::CacheSlot;
using yarvo::internal::RecordChunk;
constinit RecordChunk<YDataset, 0, CacheSlot::kDatasets> dataset_records(
    "YDataset MemChunk", sizeof(YDataset) * kDatasetsPerArea);
constinit RecordChunk<YData, kMaxFreeEntries, CacheSlot::kDataEntries>
    entry_records("YData MemChunk", sizeof(YData) * kEntriesPerArea);

// The dataset lock is sharded by location: each shard guards its own
// location table and one-entry cache, and every change of the lists it
// covers (a datalist counts as located at its head). Notifications run with
// their shard's lock held, and with no other.
struct alignas(64) DatasetShard {
  YStaticMutex lock = Y_STATIC_MUTEX_INIT;
  YHashTable *y_dataset_location_ht = nullptr;  // guarded by lock
  YDataset *dataset_cache = nullptr;            // guarded by lock
};
constexpr unsigned int kDatasetShardBits = 10;
constinit DatasetShard dataset_shards[1u << kDatasetShardBits];

DatasetShard &shard_of(const void *location) {
  // The high bits of a multiplicative hash spread nearby addresses.
  const std::uint64_t mixed =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(location)) *
      0x9E3779B97F4A7C15u;
  return dataset_shards[mixed >> (64 - kDatasetShardBits)];
}

void initialize_shard(DatasetShard &shard) {
  Y_RETURN_IF_FAIL_IN("y_data_initialize", shard.y_dataset_location_ht == NULL,
                      "y_dataset_location_ht == NULL");
  shard.y_dataset_location_ht = y_hash_table_new(y_direct_hash, nullptr);
  shard.dataset_cache = nullptr;
  dataset_records.create_chunk();
  entry_records.create_chunk();
}

void ensure_initialized(DatasetShard &shard) {
  if (shard.y_dataset_location_ht == nullptr) initialize_shard(shard);
}

YData *entry_new(YQuark id, void *data, YDestroyNotify destroy_func,
                 YData *next) {
  YData *entry = entry_records.take();
  entry->next = next;
  entry->id = id;
  entry->data = data;
  entry->destroy_func = destroy_func;
  return entry;
}

void entry_release(YData *entry) { entry_records.give(entry); }

// Notifies and releases every entry of a list taken off its head.
void entries_destroy(YData *list) {
  while (list != nullptr) {
    // Read next first: entry_release reuses that field for the free list.
    YData *next = list->next;
    if (list->destroy_func != nullptr) list->destroy_func(list->data);
    entry_release(list);
    list = next;
  }
}

// ---- datasets -----------------------------------------------------------

YDataset *dataset_lookup(DatasetShard &shard, const void *location) {
  if (shard.dataset_cache != nullptr &&
      shard.dataset_cache->location == location)
    return shard.dataset_cache;
  auto *dataset = static_cast<YDataset *>(
      y_hash_table_lookup(shard.y_dataset_location_ht, location));
  if (dataset != nullptr) shard.dataset_cache = dataset;
  return dataset;
}

YDataset *dataset_lookup_or_create(DatasetShard &shard, const void *location) {
  YDataset *dataset = dataset_lookup(shard, location);
  if (dataset != nullptr) return dataset;
  dataset = dataset_records.take();
  dataset->location = location;
  dataset->datalist = nullptr;
  y_hash_table_insert(shard.y_dataset_location_ht, const_cast<void *>(location),
                      dataset);
  return dataset;
}

void dataset_free_empty(DatasetShard &shard, YDataset *dataset) {
  if (shard.dataset_cache == dataset) shard.dataset_cache = nullptr;
  y_hash_table_remove(shard.y_dataset_location_ht, dataset->location);
  dataset_records.give(dataset);
}

// Notifications may add data to the location, or destroy it, so the
// location is looked up afresh until no dataset is left.
void dataset_destroy_internal(DatasetShard &shard, YDataset *dataset) {
  const void *location = dataset->location;
  while (dataset != nullptr) {
    if (dataset->datalist == nullptr) {
      dataset_free_empty(shard, dataset);
      return;
    }
    YData *list = dataset->datalist;
    dataset->datalist = nullptr;
    entries_destroy(list);
    dataset = dataset_lookup(shard, location);
  }
}

// ---- lists --------------------------------------------------------------

// The link that points to key_id's entry, or the NULL link at the end.
YData **find_entry_link(YData **datalist, YQuark key_id) {
  // Working on links rather than entries lets the head be unlinked like any other entry.
  YData **link = datalist;
  while (*link != nullptr && (*link)->id != key_id) link = &(*link)->next;
  return link;
}

// Unlinks key_id's entry from the list; a dataset left empty goes away at
// once, before the caller notifies. Returns the entry, or NULL.
YData *entry_unlink(DatasetShard &shard, YData **datalist, YQuark key_id,
                    YDataset *dataset) {
  YData **link = find_entry_link(datalist, key_id);
  YData *entry = *link;
  if (entry == nullptr) return nullptr;
  *link = entry->next;
  if (dataset != nullptr && dataset->datalist == nullptr)
    dataset_free_empty(shard, dataset);
  return entry;
}

void entry_remove(DatasetShard &shard, YData **datalist, YQuark key_id,
                  YDataset *dataset, bool notify) {
  YData *entry = entry_unlink(shard, datalist, key_id, dataset);
  if (entry == nullptr) return;
  if (notify && entry->destroy_func != nullptr)
    entry->destroy_func(entry->data);
  entry_release(entry);
}

// Stores data under key_id, or with NULL data removes the entry with its
// notification. dataset is the owner of datalist, or NULL for a plain list;
// shard is the one whose lock is held.
void datalist_set(DatasetShard &shard, YData **datalist, YQuark key_id,
                  void *data, YDestroyNotify destroy_func, YDataset *dataset) {
  if (data == nullptr) {
    entry_remove(shard, datalist, key_id, dataset, true);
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

// NULL means the key is absent, since datalist_set treats NULL data as removal and does not store
// it.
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

// The caller keeps ownership of string; a copy is made only when it is new.
YQuark y_quark_from_string(const char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, 0);
  return quark_intern(
      string, [](const char *s) -> const char * { return y_strdup(s); });
}

// A new string is stored by pointer, not copied, so it must outlive every use of the quark tables.
// If an equal string is already interned, this pointer is not kept.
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
  DatasetShard &shard = shard_of(datalist);
  LockGuard guard(shard.lock);
  ensure_initialized(shard);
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
  DatasetShard &shard = shard_of(datalist);
  LockGuard guard(shard.lock);
  ensure_initialized(shard);
  datalist_set(shard, datalist, key_id, data, destroy_func, nullptr);
}

void y_datalist_id_remove_no_notify(YData **datalist, YQuark key_id) {
  Y_RETURN_IF_FAIL(datalist != NULL);
  if (key_id == 0) return;
  DatasetShard &shard = shard_of(datalist);
  LockGuard guard(shard.lock);
  if (shard.y_dataset_location_ht == nullptr) return;
  entry_remove(shard, datalist, key_id, nullptr, false);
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
  DatasetShard &shard = shard_of(dataset_location);
  LockGuard guard(shard.lock);
  ensure_initialized(shard);
  YDataset *dataset = dataset_lookup_or_create(shard, dataset_location);
  datalist_set(shard, &dataset->datalist, key_id, data, destroy_func, dataset);
}

void y_dataset_id_remove_no_notify(const void *dataset_location,
                                   YQuark key_id) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  if (key_id == 0) return;
  DatasetShard &shard = shard_of(dataset_location);
  LockGuard guard(shard.lock);
  if (shard.y_dataset_location_ht == nullptr) return;
  YDataset *dataset = dataset_lookup(shard, dataset_location);
  if (dataset != nullptr)
    entry_remove(shard, &dataset->datalist, key_id, dataset, false);
}

void *y_dataset_id_get_data(const void *dataset_location, YQuark key_id) {
  Y_RETURN_VAL_IF_FAIL(dataset_location != NULL, nullptr);
  if (key_id == 0) return nullptr;
  DatasetShard &shard = shard_of(dataset_location);
  LockGuard guard(shard.lock);
  if (shard.y_dataset_location_ht == nullptr) return nullptr;
  YDataset *dataset = dataset_lookup(shard, dataset_location);
  return dataset != nullptr ? datalist_get(dataset->datalist, key_id) : nullptr;
}

void y_dataset_foreach(const void *dataset_location, YDataForeachFunc func,
                       void *user_data) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  YData *list;
  {
    DatasetShard &shard = shard_of(dataset_location);
    LockGuard guard(shard.lock);
    if (shard.y_dataset_location_ht == nullptr) return;
    YDataset *dataset = dataset_lookup(shard, dataset_location);
    if (dataset == nullptr) return;
    list = dataset->datalist;
  }
  datalist_walk(list, func, user_data);
}

void y_dataset_destroy(const void *dataset_location) {
  Y_RETURN_IF_FAIL(dataset_location != NULL);
  DatasetShard &shard = shard_of(dataset_location);
  LockGuard guard(shard.lock);
  if (shard.y_dataset_location_ht == nullptr) return;
  YDataset *dataset = dataset_lookup(shard, dataset_location);
  if (dataset != nullptr) dataset_destroy_internal(shard, dataset);
}

}  // extern "C"
