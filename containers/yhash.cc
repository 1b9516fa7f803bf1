// Hash tables with separate chaining over prime bucket counts, and the
// standard hash and equality functions. Nodes come from one process-wide
// pool, a free list over an allocate-only chunk, guarded by the hash-node lock.
#include "containers/yhash.hh"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ypool.hh"
#include "core/ystrhash.hh"

struct YHashNode {
  void *key;
  void *value;
  YHashNode *next;
};

namespace {

constexpr char kModuleName[] = "yhash";

using yarvo::internal::EqualKind;
using yarvo::internal::HashKind;

constexpr unsigned int kSpacedPrimes[] = {
    11,      19,      37,      73,      109,     163,     251,
    367,     557,     823,     1237,    1861,    2777,    4177,
    6247,    9371,    14057,   21089,   31627,   47431,   71143,
    106721,  160073,  240101,  360163,  540217,  810343,  1215497,
    1823231, 2734867, 4102283, 6153409, 9230113, 13845163};
constexpr int kMinSize = 11;
constexpr int kMaxSize = 13845163;
constexpr unsigned int kNodeAreaSize = 1024;

// ---- node pool ----------------------------------------------------------

// The hash-node lock is the pool's own.
constinit yarvo::internal::FreeListPool<YHashNode, &YHashNode::next,
                                       yarvo::internal::CacheSlot::kHashNodes>
    node_pool("hash node mem chunk", kNodeAreaSize);

YHashNode *node_new(void *key, void *value) {
  YHashNode *node = node_pool.take();
  node->key = key;
  node->value = value;
  node->next = nullptr;
  return node;
}

void node_release(YHashNode *node) { node_pool.give(node); }

// Gives every node of a table back, lowest address first, so that a table
// filled afterwards takes them in order, not in the bucket order of the
// table before.
void table_release(YHashTable *hash_table) {
  node_pool.give_all_in_address_order(
      static_cast<unsigned long>(hash_table->nnodes), false,
      [&](auto visit) {
        long released = 0;
        for (int i = 0; i < hash_table->size; ++i) {
          YHashNode *node = hash_table->buckets[i];
          while (node != nullptr) {
            YHashNode *next = node->next;
            // Every node lies among the pool's atoms.
            Y_DEBUG_ASSERT(node_pool.holds(node));
            visit(node);
            node = next;
            released += 1;
          }
        }
        // Every entry lies on exactly one chain.
        Y_DEBUG_ASSERT(released == hash_table->nnodes);
      });
}

// ---- lookup and resize --------------------------------------------------

unsigned int bucket_index(unsigned int hash, int size) {
  return hash % static_cast<unsigned int>(size);
}

unsigned int string_hash(const char *p) {
  unsigned int h = 0;
  for (; *p != '\0'; ++p) h = yarvo::internal::str_hash_step(h, *p);
  return h;
}

HashKind hash_kind_of(YHashFunc hash_func) {
  if (hash_func == y_direct_hash) return HashKind::kDirect;
  if (hash_func == y_str_hash) return HashKind::kString;
  return HashKind::kOther;
}

EqualKind equal_kind_of(YEqualFunc key_equal_func) {
  if (key_equal_func == nullptr || key_equal_func == y_direct_equal)
    return EqualKind::kIdentity;
  if (key_equal_func == y_str_equal) return EqualKind::kString;
  return EqualKind::kOther;
}

// The standard functions are computed in place: in a large table a call,
// or even a load of the function's address, costs more than the hash.
unsigned int hash_of(const YHashTable *hash_table, const void *key) {
  switch (hash_table->hash_kind) {
    case HashKind::kDirect:
      return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(key));
    case HashKind::kString:
      return string_hash(static_cast<const char *>(key));
    case HashKind::kOther:
      break;
  }
  return hash_table->hash_func(key);
}

// Lookup in a table of pointer keys, the most common kind, kept free of
// calls, so that consecutive lookups overlap their cache misses.
YHashNode *find_identity_node(const YHashTable *hash_table, const void *key) {
  YHashNode *node = hash_table->buckets[bucket_index(
      static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(key)),
      hash_table->size)];
  while (node != nullptr && node->key != key) node = node->next;
  return node;
}

template <typename Equal>
YHashNode **walk_chain(YHashNode **link, const void *key, Equal equal) {
  while (*link != nullptr && !equal((*link)->key, key)) link = &(*link)->next;
  return link;
}

// The link that points to key's node, or the NULL link at the end of its
// chain, where a new node belongs. The stored key is compared first. Kept
// out of line so that the identity lookup stays a leaf.
[[gnu::noinline]] YHashNode **find_link(YHashTable *hash_table,
                                        const void *key) {
  YHashNode **head =
      &hash_table
           ->buckets[bucket_index(hash_of(hash_table, key), hash_table->size)];
  switch (hash_table->equal_kind) {
    case EqualKind::kIdentity:
      return walk_chain(head, key,
                        [](const void *a, const void *b) { return a == b; });
    case EqualKind::kString:
      return walk_chain(head, key, [](const void *a, const void *b) {
        return std::strcmp(static_cast<const char *>(a),
                           static_cast<const char *>(b)) == 0;
      });
    case EqualKind::kOther:
      break;
  }
  const YEqualFunc equal = hash_table->key_equal_func;
  return walk_chain(head, key, [equal](const void *a, const void *b) {
    return equal(a, b) != 0;
  });
}

YHashNode *find_node(YHashTable *hash_table, const void *key) {
  if (hash_table->hash_kind == HashKind::kDirect &&
      hash_table->equal_kind == EqualKind::kIdentity)
    return find_identity_node(hash_table, key);
  return *find_link(hash_table, key);
}

// Entries per bucket in (0.3, 3.0), compared exactly in integers: a small
// table may stay sparse and the largest may stay crowded.
bool load_in_bounds(const YHashTable *hash_table) {
  const long nnodes = hash_table->nnodes;
  const long size = hash_table->size;
  return (10 * nnodes > 3 * size || size <= kMinSize) &&
         (nnodes < 3 * size || size >= kMaxSize);
}

int clamped_size(unsigned int size) {
  if (size < static_cast<unsigned int>(kMinSize)) return kMinSize;
  if (size > static_cast<unsigned int>(kMaxSize)) return kMaxSize;
  return static_cast<int>(size);
}

void rebuild(YHashTable *hash_table, int new_size) {
  auto **new_buckets = static_cast<YHashNode **>(
      y_malloc0(sizeof(YHashNode *) * static_cast<unsigned long>(new_size)));
  // Front insertion reverses the order of entries that end up sharing a
  // bucket; foreach order is only defined within one table state.
  constexpr int kPrefetchDistance = 8;
  for (int i = 0; i < hash_table->size; ++i) {
    // The chain heads lie anywhere: fetch those a few buckets ahead.
    if (i + kPrefetchDistance < hash_table->size)
      __builtin_prefetch(hash_table->buckets[i + kPrefetchDistance]);
    YHashNode *node = hash_table->buckets[i];
    while (node != nullptr) {
      YHashNode *next = node->next;
      const unsigned int index =
          bucket_index(hash_of(hash_table, node->key), new_size);
      node->next = new_buckets[index];
      new_buckets[index] = node;
      node = next;
    }
  }
  y_free(hash_table->buckets);
  hash_table->buckets = new_buckets;
  hash_table->size = new_size;
}

void resize(YHashTable *hash_table) {
  if (load_in_bounds(hash_table)) return;
  rebuild(hash_table, clamped_size(y_spaced_primes_closest(
                          static_cast<unsigned int>(hash_table->nnodes))));
}

void maybe_resize(YHashTable *hash_table) {
  if (hash_table->frozen == 0) resize(hash_table);
}

// Removes the nodes of one bucket for which func returns TRUE. After the
// head goes the walk restarts at the new head; elsewhere it goes on behind
// the removed node.
unsigned int bucket_foreach_remove(YHashTable *hash_table, YHashNode **head,
                                   YHashRemoveFunc func, void *user_data) {
  unsigned int removed = 0;
  YHashNode *prev = nullptr;
  YHashNode *node = *head;
  while (node != nullptr) {
    if (!func(node->key, node->value, user_data)) {
      prev = node;
      node = node->next;
      continue;
    }
    YHashNode *next = node->next;
    if (prev == nullptr)
      *head = next;
    else
      prev->next = next;
    node_release(node);
    hash_table->nnodes -= 1;
    removed += 1;
    node = next;
  }
  return removed;
}

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YHashTable *y_hash_table_new(YHashFunc hash_func, YEqualFunc key_equal_func) {
  auto *hash_table = static_cast<YHashTable *>(y_malloc(sizeof(YHashTable)));
  hash_table->size = kMinSize;
  hash_table->nnodes = 0;
  hash_table->frozen = 0;
  hash_table->buckets =
      static_cast<YHashNode **>(y_malloc(sizeof(YHashNode *) * kMinSize));
  for (int i = 0; i < kMinSize; ++i) hash_table->buckets[i] = nullptr;
  hash_table->hash_func = hash_func != nullptr ? hash_func : y_direct_hash;
  hash_table->key_equal_func = key_equal_func;
  hash_table->hash_kind = hash_kind_of(hash_table->hash_func);
  hash_table->equal_kind = equal_kind_of(key_equal_func);
  return hash_table;
}

void y_hash_table_destroy(YHashTable *hash_table) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  table_release(hash_table);
  y_free(hash_table->buckets);
  y_free(hash_table);
}

void y_hash_table_insert(YHashTable *hash_table, void *key, void *value) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  YHashNode **link = find_link(hash_table, key);
  if (*link != nullptr) {
    (*link)->value = value;
    return;
  }
  *link = node_new(key, value);
  hash_table->nnodes += 1;
  maybe_resize(hash_table);
}

void y_hash_table_remove(YHashTable *hash_table, const void *key) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  YHashNode **link = find_link(hash_table, key);
  YHashNode *node = *link;
  if (node == nullptr) return;
  *link = node->next;
  node_release(node);
  hash_table->nnodes -= 1;
  maybe_resize(hash_table);
}

void *y_hash_table_lookup(YHashTable *hash_table, const void *key) {
  Y_RETURN_VAL_IF_FAIL(hash_table != NULL, nullptr);
  YHashNode *node = find_node(hash_table, key);
  return node != nullptr ? node->value : nullptr;
}

int y_hash_table_lookup_extended(YHashTable *hash_table, const void *lookup_key,
                                 void **orig_key, void **value) {
  Y_RETURN_VAL_IF_FAIL(hash_table != NULL, FALSE);
  YHashNode *node = find_node(hash_table, lookup_key);
  if (node == nullptr) return FALSE;
  if (orig_key != nullptr) *orig_key = node->key;
  if (value != nullptr) *value = node->value;
  return TRUE;
}

void y_hash_table_freeze(YHashTable *hash_table) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  hash_table->frozen += 1;
}

void y_hash_table_thaw(YHashTable *hash_table) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  if (hash_table->frozen == 0) return;
  hash_table->frozen -= 1;
  maybe_resize(hash_table);
}

void y_hash_table_foreach(YHashTable *hash_table, YHashForeachFunc func,
                          void *user_data) {
  Y_RETURN_IF_FAIL(hash_table != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  for (int i = 0; i < hash_table->size; ++i)
    for (YHashNode *node = hash_table->buckets[i]; node != nullptr;
         node = node->next)
      func(node->key, node->value, user_data);
}

unsigned int y_hash_table_foreach_remove(YHashTable *hash_table,
                                         YHashRemoveFunc func,
                                         void *user_data) {
  Y_RETURN_VAL_IF_FAIL(hash_table != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(func != NULL, 0);
  unsigned int removed = 0;
  for (int i = 0; i < hash_table->size; ++i)
    removed += bucket_foreach_remove(hash_table, &hash_table->buckets[i], func,
                                     user_data);
  maybe_resize(hash_table);
  return removed;
}

unsigned int y_hash_table_size(YHashTable *hash_table) {
  Y_RETURN_VAL_IF_FAIL(hash_table != NULL, 0);
  return static_cast<unsigned int>(hash_table->nnodes);
}

unsigned int y_spaced_primes_closest(unsigned int num) {
  for (unsigned int prime : kSpacedPrimes)
    if (prime > num) return prime;
  return kSpacedPrimes[std::size(kSpacedPrimes) - 1];
}

unsigned int y_str_hash(const void *v) {
  return string_hash(static_cast<const char *>(v));
}

int y_str_equal(const void *v1, const void *v2) {
  return std::strcmp(static_cast<const char *>(v1),
                     static_cast<const char *>(v2)) == 0;
}

unsigned int y_direct_hash(const void *v) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(v));
}

int y_direct_equal(const void *v1, const void *v2) { return v1 == v2; }

unsigned int y_int_hash(const void *v) {
  return static_cast<unsigned int>(*static_cast<const int *>(v));
}

int y_int_equal(const void *v1, const void *v2) {
  return *static_cast<const int *>(v1) == *static_cast<const int *>(v2);
}

}  // extern "C"
