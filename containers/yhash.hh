// The hash table record, shared with the tests that watch its bucket count.
// Applications see the table as opaque.
#ifndef YARVO_CONTAINERS_YHASH_HH
#define YARVO_CONTAINERS_YHASH_HH

#include "core/yarvo.h"

struct YHashNode;

namespace yarvo::internal {

// Which of the standard functions a table uses, found once at creation so
// that lookups compute them in place without a call.
enum class HashKind : unsigned char { kOther, kDirect, kString };
enum class EqualKind : unsigned char { kOther, kIdentity, kString };

}  // namespace yarvo::internal

struct _YHashTable {
  int size;             // buckets: 11, then a prime of the spaced table
  int nnodes;           // entries
  int frozen;           // freeze count; no automatic resize while non-zero
  YHashNode **buckets;  // size chain heads, NULL for an empty bucket
  YHashFunc hash_func;  // never NULL
  YEqualFunc key_equal_func;              // NULL compares keys as pointers
  yarvo::internal::HashKind hash_kind;    // follows hash_func
  yarvo::internal::EqualKind equal_kind;  // follows key_equal_func
};

#endif  // YARVO_CONTAINERS_YHASH_HH
