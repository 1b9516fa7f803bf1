// Reference-counted caches of values built from keys, with a key table and a
// value table. Cache nodes come from one process-wide chunk guarded by the
// cache-node lock.
#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ypool.hh"

// Shares one value among all holders of equal keys. An insert looks the key up in key_table and
// either adds a holder to the node found or builds a copy of the key, a value and a node. A remove
// starts from the value, goes through value_table to the key copy and from there to the node, and
// tears the entry down when the last holder leaves. Both tables therefore change together. No lock
// is taken here around the tables or counts, so threads sharing a cache must serialise their
// calls.
struct _YCache {
  YCacheNewFunc value_new_func;
  YCacheDestroyFunc value_destroy_func;
  YCacheDupFunc key_dup_func;
  YCacheDestroyFunc key_destroy_func;
  YHashTable *key_table;    // key copy -> CacheNode
  YHashTable *value_table;  // value -> key copy
};

namespace {

constexpr char kModuleName[] = "ycache";

constexpr unsigned int kNodeAreaSize = 1024;

// The layout y_cache_value_foreach() documents to its callers.
struct CacheNode {
  // Must stay the first field, in this order: y_cache_value_foreach() hands nodes to callbacks
  // outside this file.
  void *value;
  int ref_count;  // holders; at least 1 while the node exists
};

// ---- node chunk ---------------------------------------------------------

// The cache-node lock is the chunk's own; the chunk is never destroyed.
constinit yarvo::internal::RecordChunk<CacheNode, 0,
                                      yarvo::internal::CacheSlot::kCacheNodes>
    node_records("cache node mem chunk", kNodeAreaSize);

CacheNode *node_new(void *value) {
  CacheNode *node = node_records.take();
  node->value = value;
  // The insert that creates the node is its first holder.
  node->ref_count = 1;
  return node;
}

void node_release(CacheNode *node) { node_records.give(node); }

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YCache *y_cache_new(YCacheNewFunc value_new_func,
                    YCacheDestroyFunc value_destroy_func,
                    YCacheDupFunc key_dup_func,
                    YCacheDestroyFunc key_destroy_func, YHashFunc hash_key_func,
                    YHashFunc hash_value_func, YEqualFunc key_compare_func) {
  Y_RETURN_VAL_IF_FAIL(value_new_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(value_destroy_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(key_dup_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(key_destroy_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(hash_key_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(hash_value_func != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(key_compare_func != NULL, nullptr);
  auto *cache = static_cast<YCache *>(y_malloc(sizeof(YCache)));
  cache->value_new_func = value_new_func;
  cache->value_destroy_func = value_destroy_func;
  cache->key_dup_func = key_dup_func;
  cache->key_destroy_func = key_destroy_func;
  // Keys match by key_compare_func, so a caller's key finds the entry stored under a separate
  // copy.
  cache->key_table = y_hash_table_new(hash_key_func, key_compare_func);
  // Values are matched by identity.
  cache->value_table = y_hash_table_new(hash_value_func, nullptr);
  return cache;
}

void y_cache_destroy(YCache *cache) {
  Y_RETURN_IF_FAIL(cache != NULL);
  y_hash_table_destroy(cache->key_table);
  y_hash_table_destroy(cache->value_table);
  y_free(cache);
}

void *y_cache_insert(YCache *cache, const void *key) {
  Y_RETURN_VAL_IF_FAIL(cache != NULL, nullptr);
  auto *node =
      static_cast<CacheNode *>(y_hash_table_lookup(cache->key_table, key));
  if (node != nullptr) {
    // A hit leaves the caller's key uncopied and makes one more y_cache_remove() necessary.
    node->ref_count += 1;
    return node->value;
  }
  void *key_copy = cache->key_dup_func(key);
  // The value is built from the cache's copy, which lives until the entry is removed, not from the
  // caller's key.
  void *value = cache->value_new_func(key_copy);
  node = node_new(value);
  y_hash_table_insert(cache->key_table, key_copy, node);
  // Both tables hold the same key_copy pointer, so it is destroyed just once. Each key needs a
  // distinct value, since a value leads back to a single key.
  y_hash_table_insert(cache->value_table, value, key_copy);
  return value;
}

void y_cache_remove(YCache *cache, const void *value) {
  Y_RETURN_IF_FAIL(cache != NULL);
  void *key_copy;
  if (!y_hash_table_lookup_extended(cache->value_table, value, nullptr,
                                    &key_copy)) {
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
          "y_cache_remove: value %p is not in the cache", value);
    return;
  }
  auto *node =
      static_cast<CacheNode *>(y_hash_table_lookup(cache->key_table, key_copy));
  // The two tables agree on every node.
  Y_ASSERT(node != NULL);
  node->ref_count -= 1;
  // Two inserts of equal keys give a count of 2: the first remove leaves 1 and stops here, the
  // second reaches 0 and goes on.
  if (node->ref_count > 0) return;
  // Both entries go before the destroy functions run, because hashing and comparing may read the
  // key or value.
  y_hash_table_remove(cache->value_table, value);
  y_hash_table_remove(cache->key_table, key_copy);
  cache->key_destroy_func(key_copy);
  cache->value_destroy_func(node->value);
  node_release(node);
}

void y_cache_key_foreach(YCache *cache, YHashForeachFunc func,
                         void *user_data) {
  Y_RETURN_IF_FAIL(cache != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  // Walks value_table, so func gets the value first and its key copy second.
  y_hash_table_foreach(cache->value_table, func, user_data);
}

void y_cache_value_foreach(YCache *cache, YHashForeachFunc func,
                           void *user_data) {
  Y_RETURN_IF_FAIL(cache != NULL);
  Y_RETURN_IF_FAIL(func != NULL);
  // Here func gets the key copy first and the CacheNode second, not the bare value.
  y_hash_table_foreach(cache->key_table, func, user_data);
}

}  // extern "C"
