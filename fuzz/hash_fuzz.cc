// Sequences of insertions (new keys and replaced values), removals,
// lookups, walks, conditional removals and freezes on two hash tables of
// different key kinds that share the node pool, checked against
// std::unordered_map: contents, the first stored key of equal keys, the
// number of entries, and the bucket count the resize rule gives.
//
// Input: a byte per table choosing its key kind, then a stream of
// operations, each an opcode byte and its operands.
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "containers/yhash.hh"
#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr unsigned int kKeyNumbers = 1024;
constexpr unsigned int kLongestRun = 128;
constexpr int kSmallestSize = 11;
constexpr int kLargestSize = 13845163;

// Every key exists twice, as two objects of equal content at different
// addresses, so that the table must keep the key it stored first. Texts
// are long enough for the string hash to fold its high bits.
struct KeyObjects {
  char texts[2][kKeyNumbers][16];
  int ints[2][kKeyNumbers];
  KeyObjects() {
    for (unsigned int v = 0; v < 2; ++v)
      for (unsigned int n = 0; n < kKeyNumbers; ++n) {
        std::snprintf(texts[v][n], sizeof texts[v][n], "key %u\xE9 long", n);
        ints[v][n] = static_cast<int>(n);
      }
  }
};
const KeyObjects keys;

// Many ints in few chains: walks, removals inside chains and rebuilds that
// reverse chain order. Tables of this kind take the first numbers only,
// so that chains stay short enough for a quick run.
constexpr unsigned int kCollidingNumbers = 256;
unsigned int colliding_hash(const void *key) {
  return static_cast<unsigned int>(*static_cast<const int *>(key)) % 5;
}
int int_content_equal(const void *a, const void *b) {
  return *static_cast<const int *>(a) == *static_cast<const int *>(b);
}

enum class KeyKind {
  kDirect,           // pointer values, y_direct_hash by default
  kString,           // texts with y_str_hash and y_str_equal
  kInt,              // ints with y_int_hash and y_int_equal
  kColliding,        // ints with an application's hash and equality
  kStringIdentity,   // texts hashed by content, compared as pointers
  kKinds
};

struct Entry {
  void *key;  // the key stored first
  void *value;
};

struct Table {
  KeyKind kind;
  YHashTable *table = nullptr;
  // Keyed by what the table's equality tells apart.
  std::unordered_map<unsigned int, Entry> model;
  int size = kSmallestSize;
  int frozen = 0;

  void *key(unsigned int number, bool variant) const {
    const unsigned int v = variant ? 1 : 0;
    if (kind == KeyKind::kColliding) number %= kCollidingNumbers;
    switch (kind) {
      case KeyKind::kDirect:
        return reinterpret_cast<void *>(uintptr_t{number} * 8);
      case KeyKind::kString:
      case KeyKind::kStringIdentity:
        return const_cast<char *>(keys.texts[v][number]);
      default:
        return const_cast<int *>(&keys.ints[v][number]);
    }
  }
  unsigned int model_key(unsigned int number, bool variant) const {
    if (kind == KeyKind::kColliding) return number % kCollidingNumbers;
    return kind == KeyKind::kStringIdentity ? number * 2 + (variant ? 1 : 0)
                                            : number;
  }
  void create() {
    switch (kind) {
      case KeyKind::kDirect:
        table = y_hash_table_new(nullptr, nullptr);
        break;
      case KeyKind::kString:
        table = y_hash_table_new(y_str_hash, y_str_equal);
        break;
      case KeyKind::kInt:
        table = y_hash_table_new(y_int_hash, y_int_equal);
        break;
      case KeyKind::kColliding:
        table = y_hash_table_new(colliding_hash, int_content_equal);
        break;
      default:
        table = y_hash_table_new(y_str_hash, nullptr);
        break;
    }
    model.clear();
    size = kSmallestSize;
    frozen = 0;
  }
};

// The bucket count after a change, as the resize rule gives it.
void model_resize(Table &t) {
  if (t.frozen != 0) return;
  const double load = static_cast<double>(t.model.size()) / t.size;
  if ((load > 0.3 || t.size <= kSmallestSize) &&
      (load < 3.0 || t.size >= kLargestSize))
    return;
  const unsigned int prime =
      y_spaced_primes_closest(static_cast<unsigned int>(t.model.size()));
  t.size = prime < kSmallestSize ? kSmallestSize
                                 : (prime > kLargestSize ? kLargestSize
                                                         : static_cast<int>(prime));
}

void check_counts(const Table &t) {
  YFUZZ_CHECK(y_hash_table_size(t.table) == t.model.size());
  YFUZZ_CHECK(t.table->size == t.size);
  YFUZZ_CHECK(t.table->frozen == t.frozen);
}

// The entry for one key number, present or absent, through both lookups.
void check_lookup(const Table &t, unsigned int number, bool variant) {
  void *key = t.key(number, variant);
  const auto found = t.model.find(t.model_key(number, variant));
  void *stored_key = &stored_key;  // sentinels: must stay when absent
  void *value = &value;
  const int present = y_hash_table_lookup_extended(t.table, key, &stored_key, &value);
  if (found == t.model.end()) {
    YFUZZ_CHECK(present == FALSE);
    YFUZZ_CHECK(stored_key == &stored_key && value == &value);
    YFUZZ_CHECK(y_hash_table_lookup(t.table, key) == nullptr);
    return;
  }
  YFUZZ_CHECK(present == TRUE);
  YFUZZ_CHECK(stored_key == found->second.key && value == found->second.value);
  YFUZZ_CHECK(y_hash_table_lookup(t.table, key) == found->second.value);
  YFUZZ_CHECK(y_hash_table_lookup_extended(t.table, key, nullptr, nullptr) == TRUE);
}

unsigned int number_of(const Table &t, const void *key);

void check_every_entry(const Table &t) {
  for (const auto &[id, entry] : t.model)
    check_lookup(t, number_of(t, entry.key), entry.key == t.key(number_of(t, entry.key), true));
}

unsigned int number_of(const Table &t, const void *key) {
  if (t.kind == KeyKind::kDirect)
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key) / 8);
  if (t.kind == KeyKind::kString || t.kind == KeyKind::kStringIdentity)
    for (unsigned int v = 0; v < 2; ++v) {
      const char *first = keys.texts[v][0];
      const char *text = static_cast<const char *>(key);
      if (text >= first && text < first + sizeof keys.texts[v])
        return static_cast<unsigned int>((text - first) / sizeof keys.texts[v][0]);
    }
  return static_cast<unsigned int>(*static_cast<const int *>(key));
}

bool is_variant(const Table &t, const void *key) {
  return t.kind == KeyKind::kStringIdentity &&
         key == t.key(number_of(t, key), true);
}

struct Walk {
  const Table *t;
  std::unordered_map<unsigned int, Entry> seen;
  bool repeated = false;
};

void record_entry(void *key, void *value, void *data) {
  auto *walk = static_cast<Walk *>(data);
  const unsigned int id = walk->t->model_key(number_of(*walk->t, key),
                                             is_variant(*walk->t, key));
  if (!walk->seen.emplace(id, Entry{key, value}).second) walk->repeated = true;
}

// A walk meets every entry once, with its stored key and value.
void check_walk(const Table &t) {
  Walk walk{&t, {}, false};
  y_hash_table_foreach(t.table, record_entry, &walk);
  YFUZZ_CHECK(!walk.repeated && walk.seen.size() == t.model.size());
  for (const auto &[id, entry] : t.model) {
    const auto seen = walk.seen.find(id);
    YFUZZ_CHECK(seen != walk.seen.end());
    YFUZZ_CHECK(seen->second.key == entry.key && seen->second.value == entry.value);
  }
}

void insert(Table &t, unsigned int number, bool variant, void *value) {
  void *key = t.key(number, variant);
  y_hash_table_insert(t.table, key, value);
  auto [slot, fresh] = t.model.try_emplace(t.model_key(number, variant), Entry{key, value});
  if (!fresh) {
    slot->second.value = value;
    return;
  }
  model_resize(t);
}

void remove(Table &t, unsigned int number, bool variant) {
  y_hash_table_remove(t.table, t.key(number, variant));
  if (t.model.erase(t.model_key(number, variant)) != 0) model_resize(t);
}

// Removal by a rule on the key number: those in one residue class.
struct Removal {
  const Table *t;
  unsigned int modulus;
  unsigned int residue;
  unsigned int calls = 0;
};

int remove_if_in_class(void *key, void *, void *data) {
  auto *removal = static_cast<Removal *>(data);
  ++removal->calls;
  return number_of(*removal->t, key) % removal->modulus == removal->residue;
}

void foreach_remove(Table &t, unsigned int modulus, unsigned int residue) {
  Removal removal{&t, modulus, residue};
  const unsigned int removed =
      y_hash_table_foreach_remove(t.table, remove_if_in_class, &removal);
  YFUZZ_CHECK(removal.calls == t.model.size());
  unsigned int expected = 0;
  for (auto it = t.model.begin(); it != t.model.end();) {
    if (number_of(t, it->second.key) % modulus == residue) {
      it = t.model.erase(it);
      ++expected;
    } else {
      ++it;
    }
  }
  YFUZZ_CHECK(removed == expected);
  model_resize(t);
}

void *value_from(yfuzz::Reader &in) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(in.word()));
}

void run_operation(yfuzz::Reader &in, Table (&tables)[2]) {
  const uint8_t op = in.byte();
  Table &t = tables[op >> 7];
  const bool variant = op & 0x40;
  switch (op % 11) {
    case 0: {
      const unsigned int number = in.wide_below(kKeyNumbers);
      insert(t, number, variant, value_from(in));
      check_lookup(t, number, variant);
      check_lookup(t, number, !variant);
      break;
    }
    case 1: {  // a run of keys with their numbers as values
      const unsigned int first = in.wide_below(kKeyNumbers);
      const unsigned int length = in.below(kLongestRun);
      for (unsigned int n = first; n < first + length && n < kKeyNumbers; ++n)
        insert(t, n, variant, reinterpret_cast<void *>(uintptr_t{n}));
      break;
    }
    case 2: {
      const unsigned int number = in.wide_below(kKeyNumbers);
      remove(t, number, variant);
      check_lookup(t, number, variant);
      break;
    }
    case 3: {
      const unsigned int first = in.wide_below(kKeyNumbers);
      const unsigned int length = in.below(kLongestRun);
      for (unsigned int n = first; n < first + length && n < kKeyNumbers; ++n)
        remove(t, n, variant);
      break;
    }
    case 4:
      check_lookup(t, in.wide_below(kKeyNumbers), variant);
      break;
    case 5:
      check_walk(t);
      break;
    case 6: {
      const unsigned int modulus = in.below(8) + 1;
      foreach_remove(t, modulus, in.below(modulus));
      break;
    }
    case 7:
      y_hash_table_freeze(t.table);
      ++t.frozen;
      break;
    case 8:  // also on a table that is not frozen, which changes nothing
      y_hash_table_thaw(t.table);
      if (t.frozen > 0 && --t.frozen == 0) model_resize(t);
      break;
    case 9: {  // the checks of a missing function
      yfuzz::LogCounter log;
      if (variant) {
        y_hash_table_foreach(t.table, nullptr, nullptr);
      } else {
        YFUZZ_CHECK(y_hash_table_foreach_remove(t.table, nullptr, nullptr) == 0);
      }
      YFUZZ_CHECK(log.one_check("func != NULL"));
      break;
    }
    default:
      check_every_entry(t);
      y_hash_table_destroy(t.table);
      t.create();
      break;
  }
  check_counts(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  Table tables[2];
  for (Table &t : tables) {
    t.kind = static_cast<KeyKind>(in.below(static_cast<unsigned int>(KeyKind::kKinds)));
    t.create();
  }
  while (!in.empty()) run_operation(in, tables);
  for (Table &t : tables) {
    check_every_entry(t);
    check_walk(t);
    y_hash_table_destroy(t.table);
  }
  return 0;
}
