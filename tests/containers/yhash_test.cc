/*
 * Checks YHashTable through its C functions, often with plain integers cast to pointers as keys
 * and values. The tests read the bucket count from table->size and the entry count from
 * y_hash_table_size(), so they can follow each resize. Order is checked through entries(), which
 * collects what foreach visits. A long random run keeps a std::unordered_map in step with the
 * table, and the last test passes NULL arguments and looks for the logged check. Tables are
 * destroyed at the end of a test, which returns their nodes to a pool that other tables share.
 */
#include "containers/yhash.hh"

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// The pointer is never dereferenced. as_key(0) is NULL, and tests use it both as a key and as a
// value.
void *as_key(std::uintptr_t n) { return reinterpret_cast<void *>(n); }
std::uintptr_t as_number(const void *p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// Entries in foreach order, as numbers.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> entries(
    YHashTable *table) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> out;
  y_hash_table_foreach(
      table,
      [](void *key, void *value, void *user_data) {
        static_cast<std::vector<std::pair<std::uintptr_t, std::uintptr_t>> *>(
            user_data)
            ->emplace_back(as_number(key), as_number(value));
      },
      &out);
  return out;
}

// One bucket takes every key, so a test gets a single chain from whatever keys it inserts.
unsigned int same_bucket_hash(const void *) { return 7; }

// ---- bucket counts ------------------------------------------------------

TEST(HashTableSize, GrowsAtLoadThreeAndShrinksAtLoadPointThree) {
  YHashTable *table = y_hash_table_new(nullptr, nullptr);
  EXPECT_EQ(table->size, 11);
  // 32 entries in 11 buckets are a load of 2.91. Entry 33 makes it exactly 3.0, which already
  // grows the table, to the first spaced prime above 33.
  for (std::uintptr_t k = 1; k <= 32; ++k)
    y_hash_table_insert(table, as_key(k), as_key(k));
  EXPECT_EQ(table->size, 11);
  y_hash_table_insert(table, as_key(33), as_key(33));
  EXPECT_EQ(table->size, 37);
  EXPECT_EQ(y_hash_table_size(table), 33u);

  // Replacing an existing key is not a new entry and does not resize.
  y_hash_table_insert(table, as_key(33), as_key(0));
  EXPECT_EQ(y_hash_table_size(table), 33u);

  // 12/37 > 0.3 keeps 37; 11/37 shrinks to the prime after 11; 5/19
  // shrinks to 11, the least size.
  const struct {
    std::uintptr_t remaining;
    int size;
  } kShrink[] = {{12, 37}, {11, 19}, {6, 19}, {5, 11}, {0, 11}};
  // next is the highest key still present and, as keys go from 33 downwards, also the number of
  // entries left. The steps must therefore descend: after 12, the step for 11 removes just key 12.
  std::uintptr_t next = 33;
  for (const auto &step : kShrink) {
    while (next > step.remaining) y_hash_table_remove(table, as_key(next--));
    // 6/19 is 0.316 and stays; at 11 buckets even an empty table stays.
    EXPECT_EQ(table->size, step.size) << step.remaining << " entries";
    EXPECT_EQ(y_hash_table_size(table), step.remaining);
  }
  y_hash_table_destroy(table);
}

TEST(HashTableSize, FreezeIsCountedAndThawResizesOnce) {
  YHashTable *table = y_hash_table_new(nullptr, nullptr);
  // Thawing an unfrozen table must not leave a negative count behind.
  y_hash_table_thaw(table);
  // A count of -1 would be raised to 0 by the next freeze, which would then freeze nothing.
  EXPECT_EQ(table->frozen, 0);

  y_hash_table_freeze(table);
  y_hash_table_freeze(table);
  for (std::uintptr_t k = 1; k <= 40; ++k)
    y_hash_table_insert(table, as_key(k), as_key(k));
  EXPECT_EQ(table->size, 11);
  // The first thaw only lowers the count from 2 to 1, so 40 entries stay in 11 buckets, a load of
  // 3.6.
  y_hash_table_thaw(table);
  EXPECT_EQ(table->size, 11);
  y_hash_table_thaw(table);
  EXPECT_EQ(table->size, 73);  // the prime after 40

  // Frozen removals wait for the thaw as well.
  y_hash_table_freeze(table);
  for (std::uintptr_t k = 1; k <= 38; ++k)
    y_hash_table_remove(table, as_key(k));
  EXPECT_EQ(table->size, 73);
  y_hash_table_thaw(table);
  EXPECT_EQ(table->size, 11);
  // The survivors have moved to their new buckets: 39 % 11 is 6 and 40 % 11 is 7, hence this
  // order.
  EXPECT_EQ(entries(table),
            (std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{{39, 39},
                                                                    {40, 40}}));
  y_hash_table_destroy(table);
}

// The result is strictly above num, so 10 gives 11 but 11 gives 19. At the end of the list nothing
// larger is left, and 13845163 comes back even for itself.
TEST(HashTableSize, SpacedPrimesClosest) {
  const struct {
    unsigned int num;
    unsigned int prime;
  } kCases[] = {{0, 11},
                {10, 11},
                {11, 19},
                {36, 37},
                {37, 73},
                {9230112, 9230113},
                {13845162, 13845163},
                {13845163, 13845163},
                {0xFFFFFFFFu, 13845163}};
  for (const auto &c : kCases)
    EXPECT_EQ(y_spaced_primes_closest(c.num), c.prime) << c.num;
}

// ---- entries ------------------------------------------------------------

TEST(HashTableEntries, ReplacementKeepsTheFirstKey) {
  char first[] = "key";
  char second[] = "key";
  int v1 = 1, v2 = 2;
  YHashTable *table = y_hash_table_new(y_str_hash, y_str_equal);
  y_hash_table_insert(table, first, &v1);
  y_hash_table_insert(table, second, &v2);
  EXPECT_EQ(y_hash_table_size(table), 1u);

  void *key = nullptr;
  void *value = nullptr;
  ASSERT_TRUE(y_hash_table_lookup_extended(table, "key", &key, &value));
  // The stored pointer stays first although the value is now &v2. A caller may reuse second after
  // the insert, but first must stay valid while the entry lives.
  EXPECT_EQ(key, first);
  EXPECT_EQ(value, &v2);
  // Out pointers may be NULL.
  EXPECT_TRUE(y_hash_table_lookup_extended(table, "key", nullptr, nullptr));

  // An absent key writes nothing.
  void *untouched = &v1;
  EXPECT_FALSE(
      y_hash_table_lookup_extended(table, "nope", &untouched, &untouched));
  EXPECT_EQ(untouched, &v1);
  EXPECT_EQ(y_hash_table_lookup(table, "nope"), nullptr);

  y_hash_table_remove(table, "nope");
  EXPECT_EQ(y_hash_table_size(table), 1u);
  y_hash_table_remove(table, "key");
  EXPECT_EQ(y_hash_table_size(table), 0u);
  EXPECT_EQ(y_hash_table_lookup(table, first), nullptr);
  y_hash_table_destroy(table);
}

// With no equality function the text is not compared. y_str_hash gives both keys the same hash, so
// they share a chain and only their addresses tell them apart.
TEST(HashTableEntries, NullEqualityComparesKeyPointers) {
  char a[] = "same";
  char b[] = "same";
  YHashTable *table = y_hash_table_new(y_str_hash, nullptr);
  y_hash_table_insert(table, a, as_key(1));
  y_hash_table_insert(table, b, as_key(2));
  EXPECT_EQ(y_hash_table_size(table), 2u);
  EXPECT_EQ(y_hash_table_lookup(table, a), as_key(1));
  EXPECT_EQ(y_hash_table_lookup(table, b), as_key(2));
  EXPECT_EQ(y_hash_table_lookup(table, "same"), nullptr);
  y_hash_table_destroy(table);
}

TEST(HashTableEntries, EqualityGetsTheStoredKeyFirst) {
  // Static storage lets the lambda use the vector without capturing it; a lambda with a capture
  // would not convert to a plain function pointer.
  static std::vector<std::pair<const void *, const void *>> calls;
  auto equal = [](const void *stored, const void *given) {
    calls.emplace_back(stored, given);
    return y_str_equal(stored, given);
  };
  char stored[] = "k";
  char given[] = "k";
  YHashTable *table = y_hash_table_new(y_str_hash, equal);
  y_hash_table_insert(table, stored, as_key(1));
  calls.clear();
  y_hash_table_lookup(table, given);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, stored);
  EXPECT_EQ(calls[0].second, given);
  y_hash_table_destroy(table);
}

TEST(HashTableEntries, ForeachWalksBucketsInOrderAndChainsFromTheHead) {
  YHashTable *table = y_hash_table_new(nullptr, nullptr);
  // 12, 1 and 23 share bucket 1 of 11 and keep their insertion order.
  for (std::uintptr_t k : {12, 1, 23, 0})
    y_hash_table_insert(table, as_key(k), as_key(k + 100));
  // Key 0 went in last but lies in bucket 0, so it comes first. New nodes join the tail of a
  // chain.
  EXPECT_EQ(entries(table),
            (std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{
                {0, 100}, {12, 112}, {1, 101}, {23, 123}}));
  y_hash_table_destroy(table);
}

TEST(HashTableEntries, ForeachRemoveRestartsAtTheHeadAndSkipsInside) {
  YHashTable *table = y_hash_table_new(same_bucket_hash, nullptr);
  for (std::uintptr_t k = 1; k <= 9; ++k)
    y_hash_table_insert(table, as_key(k), as_key(k));
  // One chain 1..9. Remove the two first nodes (head twice), then every
  // node but 3, 5 and 9, so removals also follow kept nodes in a row.
  struct Walk {
    std::vector<std::uintptr_t> seen;
  } walk;
  const unsigned int removed = y_hash_table_foreach_remove(
      table,
      [](void *key, void *, void *user_data) -> int {
        // Noted before the verdict, so seen also holds the removed keys. A walk that lost its
        // place after a removal would miss a key or repeat one.
        static_cast<Walk *>(user_data)->seen.push_back(as_number(key));
        const std::uintptr_t k = as_number(key);
        return k != 3 && k != 5 && k != 9;
      },
      &walk);
  EXPECT_EQ(removed, 6u);
  EXPECT_EQ(walk.seen,
            (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(y_hash_table_size(table), 3u);
  EXPECT_EQ(entries(table),
            (std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{
                {3, 3}, {5, 5}, {9, 9}}));
  y_hash_table_destroy(table);
}

TEST(HashTableEntries, ForeachRemoveOfEverythingEmptiesAndShrinks) {
  YHashTable *table = y_hash_table_new(nullptr, nullptr);
  for (std::uintptr_t k = 1; k <= 500; ++k)
    y_hash_table_insert(table, as_key(k), nullptr);
  // Without this growth the final size of 11 would prove nothing.
  ASSERT_GT(table->size, 11);
  EXPECT_EQ(
      y_hash_table_foreach_remove(
          table, [](void *, void *, void *) -> int { return TRUE; }, nullptr),
      500u);
  EXPECT_EQ(y_hash_table_size(table), 0u);
  EXPECT_EQ(table->size, 11);
  EXPECT_TRUE(entries(table).empty());
  y_hash_table_destroy(table);
}

// ---- node pool ----------------------------------------------------------

// The statistics line of the node chunk, from y_mem_chunk_info().
std::string node_chunk_line() {
  ytest::LogRecorder log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_INFO);
  y_mem_chunk_info();
  for (const std::string &message : log.messages())
    if (message.rfind("hash node mem chunk:", 0) == 0) return message;
  // Empty means that no such line was logged. The caller has to rule this out, or two missing
  // lines would compare equal.
  return "";
}

TEST(HashTablePool, ReleasedNodesAreReusedByEveryTable) {
  YHashTable *first = y_hash_table_new(nullptr, nullptr);
  for (std::uintptr_t k = 0; k < 1000; ++k)
    y_hash_table_insert(first, as_key(k), nullptr);
  // Read with 1000 nodes in use. The second reading is taken at 1000 as well, so the whole lines
  // can be compared.
  const std::string after_first = node_chunk_line();
  ASSERT_NE(after_first, "");
  y_hash_table_destroy(first);

  YHashTable *second = y_hash_table_new(nullptr, nullptr);
  for (std::uintptr_t k = 0; k < 1000; ++k)
    y_hash_table_insert(second, as_key(k), as_key(k));
  // 500 nodes go back here and the next loop takes 500, so second never holds more than 1000, the
  // number first gave back.
  for (std::uintptr_t k = 0; k < 1000; k += 2)
    y_hash_table_remove(second, as_key(k));
  for (std::uintptr_t k = 2000; k < 2500; ++k)
    y_hash_table_insert(second, as_key(k), as_key(k));
  EXPECT_EQ(node_chunk_line(), after_first);
  EXPECT_EQ(y_hash_table_size(second), 1000u);
  y_hash_table_destroy(second);
}

TEST(HashTablePool, TablesOfSeveralThreadsShareThePool) {
  ytest::enable_threads();
  // Each thread fills tables of its own, so what they share is the node pool. A node handed out
  // twice would show as a wrong or missing value.
  auto work = [](void *arg) -> void * {
    const std::uintptr_t base = as_number(arg);
    bool ok = true;
    for (int round = 0; round < 20; ++round) {
      YHashTable *table = y_hash_table_new(nullptr, nullptr);
      for (std::uintptr_t k = 0; k < 2000; ++k)
        y_hash_table_insert(table, as_key(base + k), as_key(k));
      for (std::uintptr_t k = 0; k < 2000; k += 3)
        y_hash_table_remove(table, as_key(base + k));
      // Multiples of 3 were removed. That includes 0, so no remaining value is NULL and nullptr
      // can only mean an absent key.
      for (std::uintptr_t k = 0; k < 2000; ++k)
        ok = ok && y_hash_table_lookup(table, as_key(base + k)) ==
                       (k % 3 == 0 ? nullptr : as_key(k));
      y_hash_table_destroy(table);
    }
    return ok ? arg : nullptr;
  };
  pthread_t threads[4];
  // Bases start at 1 << 20, since a base of 0 would make success look like the nullptr that
  // reports a mismatch. They lie further apart than the 2000 keys of a thread.
  for (std::uintptr_t i = 0; i < 4; ++i)
    ASSERT_EQ(pthread_create(&threads[i], nullptr, work, as_key((i + 1) << 20)),
              0);
  for (std::uintptr_t i = 0; i < 4; ++i) {
    void *result = nullptr;
    pthread_join(threads[i], &result);
    EXPECT_EQ(result, as_key((i + 1) << 20));
  }
}

// ---- against a standard map ---------------------------------------------

bool load_within_thresholds(const YHashTable *table) {
  // Both limits are exclusive: 33 in 11 buckets is 3.0 and fails, 32 passes. The smallest and
  // largest bucket counts are excused where no prime is left to move to.
  const double load = static_cast<double>(table->nnodes) / table->size;
  return (load > 0.3 || table->size <= 11) &&
         (load < 3.0 || table->size >= 13845163);
}

TEST(HashTableRandomized, MatchesStandardMapOverMixedOperations) {
  // Keys are ints behind pointers; lookups pass a copy at another address,
  // so the equality function, not pointer identity, must find them.
  std::vector<int> key_store(6000);
  // The table keeps the addresses of these elements, so the vector must not be resized while the
  // table lives.
  for (int i = 0; i < 6000; ++i) key_store[i] = i * 7919;
  std::unordered_map<int, std::uintptr_t> oracle;
  YHashTable *table = y_hash_table_new(y_int_hash, y_int_equal);
  std::mt19937 random(20240611);

  for (int op = 0; op < 100000; ++op) {
    // The key range drifts so that the table grows and shrinks.
    const int phase = (op / 10000) % 4;
    const int range = phase == 0   ? 6000
                      : phase == 1 ? 300
                      : phase == 2 ? 3000
                                   : 40;
    const int index = static_cast<int>(random() % range);
    int probe = key_store[index];
    // Of 100 values, 40 insert, 25 remove, 32 look up, 1 freezes and 2 thaw. Phase 1 removes on 45
    // and looks up on 12.
    const unsigned int kind = random() % 100;
    if (kind < 40) {
      const std::uintptr_t value = random();
      y_hash_table_insert(table, &key_store[index], as_key(value));
      oracle[probe] = value;
    } else if (kind < 65 || (phase == 1 && kind < 85)) {
      y_hash_table_remove(table, &probe);
      oracle.erase(probe);
    } else if (kind < 97) {
      // A stored value can be 0, so found, not the value, tells a hit from a miss.
      void *stored_key = nullptr;
      void *value = nullptr;
      const bool found =
          y_hash_table_lookup_extended(table, &probe, &stored_key, &value);
      const auto it = oracle.find(probe);
      ASSERT_EQ(found, it != oracle.end()) << "op " << op;
      if (found) {
        EXPECT_EQ(stored_key, &key_store[index]);
        ASSERT_EQ(as_number(value), it->second) << "op " << op;
      }
    } else if (kind == 97) {
      // Thaws are twice as likely, so frozen stretches stay short.
      y_hash_table_freeze(table);
    } else {
      y_hash_table_thaw(table);
    }
    ASSERT_EQ(y_hash_table_size(table), oracle.size()) << "op " << op;
    // Unfrozen changes, and the thaw that unfreezes, leave the load in bounds.
    if (table->frozen == 0) {
      ASSERT_TRUE(load_within_thresholds(table))
          << "op " << op << ": " << table->nnodes << " in " << table->size;
    }
    if (op % 5000 == 0) {
      std::unordered_map<int, std::uintptr_t> seen;
      y_hash_table_foreach(
          table,
          [](void *key, void *value, void *user_data) {
            auto &out = *static_cast<std::unordered_map<int, std::uintptr_t> *>(
                user_data);
            // emplace fails for a key already seen, which catches an entry linked twice; comparing
            // the maps alone would not show it.
            EXPECT_TRUE(
                out.emplace(*static_cast<int *>(key), as_number(value)).second);
          },
          &seen);
      ASSERT_EQ(seen, oracle) << "op " << op;
    }
  }
  y_hash_table_destroy(table);
}

// ---- standard hash and equality functions -------------------------------

TEST(HashFunctions, StringHashSignExtendsBytes) {
  // Bytes above 0x7F are the point here. "abc" gives (97 * 16 + 98) * 16 + 99 = 26499 with either
  // signedness, but \xE9 has to enter as -23, not 233: 0xFFFFFFE9 with its top four bits folded
  // into bits 4 to 7 and then cleared is 0x0FFFFF19, or 268435225. The literal before "abc" is
  // split because a hex escape would take the letters as further digits.
  const struct {
    const char *text;
    unsigned int hash;
  } kCases[] = {
      {"", 0},
      {"abc", 26499},
      {"\xE9", 268435225},
      {"hello, world", 143809588},
      {"\xFF\xFE\x80"
       "abc",
       1677427},
      {"yarvo12 hash table test string", 152390839},
  };
  for (const auto &c : kCases) EXPECT_EQ(y_str_hash(c.text), c.hash) << c.text;
}

TEST(HashFunctions, EqualityAndIdentity) {
  char a[] = "text";
  char b[] = "text";
  EXPECT_TRUE(y_str_equal(a, b));
  EXPECT_FALSE(y_str_equal(a, "texts"));
  EXPECT_FALSE(y_str_equal("", "x"));

  EXPECT_TRUE(y_direct_equal(a, a));
  EXPECT_FALSE(y_direct_equal(a, b));
  EXPECT_EQ(y_direct_hash(as_key(0x1234567890ABCDEFu)), 0x90ABCDEFu);

  int x = -5, y = -5, z = 6;
  EXPECT_EQ(y_int_hash(&x), 0xFFFFFFFBu);
  EXPECT_TRUE(y_int_equal(&x, &y));
  EXPECT_FALSE(y_int_equal(&x, &z));
}

// ---- argument checks ----------------------------------------------------

TEST(HashTableChecks, NullTableAndFunctionAreReported) {
  const auto foreach_func = [](void *, void *, void *) {};
  const auto remove_func = [](void *, void *, void *) -> int { return TRUE; };
  void *out = as_key(1);
  // The texts must match the library's own checks, so renaming a parameter there breaks a row. out
  // is preset to 1 to reveal a write.
  const struct {
    const char *function;
    const char *expression;
    std::function<void()> call;
  } kCases[] = {
      {"y_hash_table_destroy", "hash_table != NULL",
       [] { y_hash_table_destroy(nullptr); }},
      {"y_hash_table_insert", "hash_table != NULL",
       [] { y_hash_table_insert(nullptr, nullptr, nullptr); }},
      {"y_hash_table_remove", "hash_table != NULL",
       [] { y_hash_table_remove(nullptr, nullptr); }},
      {"y_hash_table_lookup", "hash_table != NULL",
       [] { EXPECT_EQ(y_hash_table_lookup(nullptr, nullptr), nullptr); }},
      {"y_hash_table_lookup_extended", "hash_table != NULL",
       [&] {
         EXPECT_FALSE(
             y_hash_table_lookup_extended(nullptr, nullptr, &out, &out));
       }},
      {"y_hash_table_freeze", "hash_table != NULL",
       [] { y_hash_table_freeze(nullptr); }},
      {"y_hash_table_thaw", "hash_table != NULL",
       [] { y_hash_table_thaw(nullptr); }},
      {"y_hash_table_foreach", "hash_table != NULL",
       [&] { y_hash_table_foreach(nullptr, foreach_func, nullptr); }},
      {"y_hash_table_foreach_remove", "hash_table != NULL",
       [&] {
         EXPECT_EQ(y_hash_table_foreach_remove(nullptr, remove_func, nullptr),
                   0u);
       }},
      {"y_hash_table_size", "hash_table != NULL",
       [] { EXPECT_EQ(y_hash_table_size(nullptr), 0u); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yhash", c.function, c.expression));
  }
  EXPECT_EQ(out, as_key(1));

  YHashTable *table = y_hash_table_new(nullptr, nullptr);
  y_hash_table_insert(table, as_key(1), as_key(1));
  {
    ytest::LogRecorder log;
    y_hash_table_foreach(table, nullptr, nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yhash", "y_hash_table_foreach",
                                      "func != NULL"));
  }
  {
    ytest::LogRecorder log;
    EXPECT_EQ(y_hash_table_foreach_remove(table, nullptr, nullptr), 0u);
    EXPECT_TRUE(ytest::OneCheckFailed(
        log, "yhash", "y_hash_table_foreach_remove", "func != NULL"));
  }
  // Neither refused call touched the entry.
  EXPECT_EQ(y_hash_table_size(table), 1u);
  y_hash_table_destroy(table);
}

}  // namespace
