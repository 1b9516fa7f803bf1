// The hash table record, shared with the tests that watch its bucket count.
// Applications see the table as opaque.
#ifndef YARVO_CONTAINERS_YHASH_HH
#define YARVO_CONTAINERS_YHASH_HH

#include "core/yarvo.h"

struct YHashNode;

struct _YHashTable {
  int size;             // buckets: 11, then a prime of the spaced table
  int nnodes;           // entries
  int frozen;           // freeze count; no automatic resize while non-zero
  YHashNode **buckets;  // size chain heads, NULL for an empty bucket
  YHashFunc hash_func;  // never NULL
  YEqualFunc key_equal_func;  // NULL compares keys as pointers
};

#endif  // YARVO_CONTAINERS_YHASH_HH
