// Hash table against std::unordered_map and absl::flat_hash_map: insert,
// lookup (hits and misses, also in a table filled after an earlier one was
// destroyed) and remove of 1M pointer keys and of 1M short string keys; memory per entry measured from the allocator; and byte
// appends to a string buffer against std::string::push_back.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifdef YBENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include "core/yarvo.h"

namespace {

// Times insert, lookup and removal on interchangeable hash tables, measures their memory per
// entry, and times byte appends to two string types. Small wrapper classes give the tables the
// same insert, find and erase calls, so one set of templates drives them over key sets built once
// and shared. peers() ties each table pair to its name and is read twice: by main() to register
// benchmarks, and by a child process to pick what to measure. For memory, the program runs itself
// again with a flag, and the child sends one number back through a pipe.
constexpr int kEntries = 1000000;

// ---- keys ---------------------------------------------------------------

// Distinct pointer values spaced like heap records, in random order; the
// misses are as many other values of the same kind.
struct PointerKeys {
  std::vector<void *> hits;
  std::vector<void *> probes;  // the hits in another order
  std::vector<void *> misses;
};

// Built on the first call and kept until exit. The fixed seeds give the tables the same keys in
// the same order, so their results can be compared.
const PointerKeys &pointer_keys() {
  static const PointerKeys keys = [] {
    PointerKeys k;
    // Even i become hits and odd i misses: offset 0 is a hit, 32 a miss, 64 a hit. The two sets
    // never overlap and no value is null. The pointers are only compared and hashed, never
    // followed.
    for (std::uintptr_t i = 0; i < 2 * kEntries; ++i)
      (i % 2 == 0 ? k.hits : k.misses)
          .push_back(reinterpret_cast<void *>(0x7f0000000000u + 32 * i));
    std::mt19937 random(7);
    std::shuffle(k.hits.begin(), k.hits.end(), random);
    // Copied after the first shuffle and then shuffled again, so lookups do not follow the
    // insertion order.
    k.probes = k.hits;
    std::shuffle(k.probes.begin(), k.probes.end(), random);
    std::shuffle(k.misses.begin(), k.misses.end(), random);
    return k;
  }();
  return keys;
}

// Short texts ("k" and up to seven digits), kept alive for every table.
struct StringKeys {
  std::vector<std::string> hit_texts;
  std::vector<std::string> miss_texts;
  std::vector<const char *> hits;
  std::vector<const char *> probes;  // the hits in another order
  std::vector<const char *> misses;
};

const StringKeys &string_keys() {
  static const StringKeys keys = [] {
    StringKeys k;
    char text[16];
    for (int i = 0; i < kEntries; ++i) {
      // The longest text is k999999, seven characters and a terminator, which fits the 16 bytes.
      // The different first letter keeps hits and misses apart.
      std::snprintf(text, sizeof text, "k%d", i);
      k.hit_texts.emplace_back(text);
      std::snprintf(text, sizeof text, "m%d", i);
      k.miss_texts.emplace_back(text);
    }
    std::mt19937 random(11);
    // The strings must be shuffled before their c_str() pointers are taken. A short text can be
    // stored inside the string object itself, so moving strings afterwards would leave the
    // pointers showing other texts or none.
    std::shuffle(k.hit_texts.begin(), k.hit_texts.end(), random);
    for (const std::string &text : k.hit_texts) k.hits.push_back(text.c_str());
    k.probes = k.hits;
    std::shuffle(k.probes.begin(), k.probes.end(), random);
    for (const std::string &text : k.miss_texts)
      k.misses.push_back(text.c_str());
    return k;
  }();
  return keys;
}

// ---- the three tables behind one interface ------------------------------

class YarvoPointerTable {
 public:
  // The wrapper owns the table from constructor to destructor. Pass it by reference or pointer, as
  // the helpers here do: a copy would destroy the same table twice.
  YarvoPointerTable() : table_(y_hash_table_new(y_direct_hash, nullptr)) {}
  ~YarvoPointerTable() { y_hash_table_destroy(table_); }
  void insert(void *key, void *value) {
    y_hash_table_insert(table_, key, value);
  }
  void *find(void *key) { return y_hash_table_lookup(table_, key); }
  void erase(void *key) { y_hash_table_remove(table_, key); }

 private:
  YHashTable *table_;
};

class YarvoStringTable {
 public:
  YarvoStringTable() : table_(y_hash_table_new(y_str_hash, y_str_equal)) {}
  ~YarvoStringTable() { y_hash_table_destroy(table_); }
  void insert(const char *key, void *value) {
    // The cast only fits the library's signature. The text still belongs to string_keys(), which
    // outlives the table.
    y_hash_table_insert(table_, const_cast<char *>(key), value);
  }
  void *find(const char *key) { return y_hash_table_lookup(table_, key); }
  void erase(const char *key) { y_hash_table_remove(table_, key); }

 private:
  YHashTable *table_;
};

// Standard maps keyed by the pointer, or by a view of the text (no copy,
// like the library's table).
template <typename Map, typename Key, typename Stored>
class PeerTable {
 public:
  void insert(Key key, void *value) { map_[Stored(key)] = value; }
  void *find(Key key) {
    // For string keys, Stored(key) builds a view, which scans the text for its end. That scan is
    // part of the timed cost of each insert, find and erase; for pointer keys the conversion
    // changes nothing.
    auto it = map_.find(Stored(key));
    return it != map_.end() ? it->second : nullptr;
  }
  void erase(Key key) { map_.erase(Stored(key)); }

 private:
  Map map_;
};

using StdPointerTable =
    PeerTable<std::unordered_map<void *, void *>, void *, void *>;
using StdStringTable = PeerTable<std::unordered_map<std::string_view, void *>,
                                 const char *, std::string_view>;
#ifdef YBENCH_ABSL
using AbslPointerTable =
    PeerTable<absl::flat_hash_map<void *, void *>, void *, void *>;
using AbslStringTable = PeerTable<absl::flat_hash_map<std::string_view, void *>,
                                  const char *, std::string_view>;
#endif

// The key doubles as its value. Since no key is null, a null result from find() can only mean a
// miss.
void *value_of(void *key) { return key; }
void *value_of(const char *key) { return const_cast<char *>(key); }

// ---- operations ---------------------------------------------------------

template <typename Table, typename Keys>
void insert_all(Table &table, const Keys &keys) {
  for (const auto key : keys) table.insert(key, value_of(key));
}

template <typename Table, typename Keys>
void run_insert(benchmark::State &state, const Keys &keys) {
  for (auto _ : state) {
    // Allocated with new so that the delete can sit in the paused section. The timing covers
    // construction and growth from empty, but not destruction.
    auto *table = new Table;
    insert_all(*table, keys);
    benchmark::DoNotOptimize(table);
    state.PauseTiming();
    delete table;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}

template <typename Table, typename Keys>
void run_lookup(benchmark::State &state, const Keys &stored,
                const Keys &probes) {
  Table table;
  insert_all(table, stored);
  for (auto _ : state) {
    // Ends at 1,000,000 when probing hits and 0 when probing misses. Using the count keeps the
    // lookups from being optimized away.
    std::uintptr_t found = 0;
    for (const auto key : probes)
      found += reinterpret_cast<std::uintptr_t>(table.find(key)) != 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<long>(probes.size()));
}

// The same, with the table filled after an earlier one of as many other
// keys was filled and destroyed: its nodes come back from the pool.
template <typename Table, typename Keys>
void run_lookup_after_destroy(benchmark::State &state, const Keys &stored,
                              const Keys &probes, const Keys &earlier) {
  {
    // The inner scope ends this table's life before run_lookup() creates its own. Without it, both
    // would exist at once and nothing could be reused.
    Table table;
    insert_all(table, earlier);
  }
  run_lookup<Table>(state, stored, probes);
}

template <typename Table, typename Keys>
void run_remove(benchmark::State &state, const Keys &keys) {
  for (auto _ : state) {
    // Each pass needs a full table again, so the refill is left out of the timing. Keys are erased
    // in insertion order, and the table is empty when it is deleted.
    state.PauseTiming();
    auto *table = new Table;
    insert_all(*table, keys);
    state.ResumeTiming();
    for (const auto key : keys) table->erase(key);
    state.PauseTiming();
    delete table;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}

// ---- memory per entry ---------------------------------------------------

// Bytes that the allocator hands out for one table of keys, per entry,
// measured in a fresh copy of this program: the library's node pool is
// process-wide and never returned, so earlier benchmarks would hide it.
template <typename Table, typename Keys>
double measure_bytes_per_entry(const Keys &keys) {
  auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks, such as a big bucket array, may be mapped separately and are then counted only
    // in hblkhd.
    return info.uordblks + info.hblkhd;  // heap and mapped blocks
  };
  // The keys already exist here, so their memory is in both readings and cancels out. The table is
  // deliberately still alive at the second reading: growth of 32,000,000 bytes over 1,000,000 keys
  // would give 32.
  const size_t before = in_use();
  auto *table = new Table;
  insert_all(*table, keys);
  const size_t after = in_use();
  benchmark::DoNotOptimize(table);
  return static_cast<double>(after - before) / static_cast<double>(keys.size());
}

constexpr char kMeasureFlag[] = "--measure-memory";

// Returns -1 if the pipe cannot be made or the child prints nothing, for example because exec
// failed or the name was unknown.
double bytes_per_entry_in_child(const char *what) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // The child's standard output becomes the pipe, so the printf in measure_memory() reaches the
    // parent. The original descriptors are then no longer needed.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl("/proc/self/exe", "hash_bench", kMeasureFlag, what,
          static_cast<char *>(nullptr));
    // Reached only if exec fails. _exit skips the exit handlers and buffered output inherited from
    // the parent.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would wait forever if the child
  // ended without printing.
  close(fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return n > 0 ? std::strtod(buffer, nullptr) : -1;
}

void run_memory(benchmark::State &state, const std::string &what) {
  double per_entry = 0;
  // The time reported here is that of the whole child run, key building included; the useful
  // result is the counter.
  for (auto _ : state) per_entry = bytes_per_entry_in_child(what.c_str());
  state.counters["bytes_per_entry"] = per_entry;
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// ---- registration -------------------------------------------------------

struct Peer {
  std::string name;
  void (*register_all)(const std::string &name);
  double (*pointer_bytes)();
  double (*string_bytes)();
};

template <typename PointerTable, typename StringTable>
void register_peer(const std::string &impl) {
  using benchmark::State;
  // Returns the registered benchmark so that callers can chain settings, as the memory entries do
  // with Iterations(1).
  auto add = [&](const std::string &what, auto function) {
    return benchmark::RegisterBenchmark(
               ("BM_Hash_" + what + "/" + impl).c_str(), function)
        ->Unit(benchmark::kMillisecond);
  };
  // The keys are fetched inside the lambda, so they are built when a benchmark first needs them,
  // not at registration, and before its timed loop starts.
  add("InsertPointers", [](State &state) {
    run_insert<PointerTable>(state, pointer_keys().hits);
  });
  add("LookupPointerHits", [](State &state) {
    run_lookup<PointerTable>(state, pointer_keys().hits, pointer_keys().probes);
  });
  add("LookupPointerMisses", [](State &state) {
    run_lookup<PointerTable>(state, pointer_keys().hits, pointer_keys().misses);
  });
  add("LookupPointerHitsAfterDestroy", [](State &state) {
    run_lookup_after_destroy<PointerTable>(state, pointer_keys().hits,
                                           pointer_keys().probes,
                                           pointer_keys().misses);
  });
  // The misses serve as both the earlier keys and the probes: each key looked up was in the
  // destroyed table and must not be found in the new one.
  add("LookupPointerMissesAfterDestroy", [](State &state) {
    run_lookup_after_destroy<PointerTable>(state, pointer_keys().hits,
                                           pointer_keys().misses,
                                           pointer_keys().misses);
  });
  add("RemovePointers", [](State &state) {
    run_remove<PointerTable>(state, pointer_keys().hits);
  });
  add("InsertStrings",
      [](State &state) { run_insert<StringTable>(state, string_keys().hits); });
  add("LookupStringHits", [](State &state) {
    run_lookup<StringTable>(state, string_keys().hits, string_keys().probes);
  });
  add("LookupStringMisses", [](State &state) {
    run_lookup<StringTable>(state, string_keys().hits, string_keys().misses);
  });
  add("RemoveStrings",
      [](State &state) { run_remove<StringTable>(state, string_keys().hits); });
  // impl is captured by value because the lambda runs after register_peer() has returned. The
  // resulting text, such as "pointers/yarvo", must match what measure_memory() compares against.
  add("MemoryPointers", [impl](State &state) {
    run_memory(state, "pointers/" + impl);
  })->Iterations(1);
  add("MemoryStrings", [impl](State &state) {
    run_memory(state, "strings/" + impl);
  })->Iterations(1);
}

template <typename PointerTable, typename StringTable>
Peer peer(const char *name) {
  return {
      name, register_peer<PointerTable, StringTable>,
      [] { return measure_bytes_per_entry<PointerTable>(pointer_keys().hits); },
      [] { return measure_bytes_per_entry<StringTable>(string_keys().hits); }};
}

const std::vector<Peer> &peers() {
  static const std::vector<Peer> all = {
      peer<YarvoPointerTable, YarvoStringTable>("yarvo"),
      peer<StdPointerTable, StdStringTable>("std"),
#ifdef YBENCH_ABSL
      peer<AbslPointerTable, AbslStringTable>("absl"),
#endif
  };
  return all;
}

// The child's side of a memory measurement of "pointers/<impl>" or
// "strings/<impl>": builds the keys, then prints bytes per entry.
int measure_memory(const std::string &what) {
  for (const Peer &p : peers()) {
    if (what == "pointers/" + p.name) {
      // Builds only the key set that is needed, ahead of the first memory reading. An unknown name
      // falls through to exit status 2.
      pointer_keys();
      std::printf("%.3f\n", p.pointer_bytes());
      return 0;
    }
    if (what == "strings/" + p.name) {
      string_keys();
      std::printf("%.3f\n", p.string_bytes());
      return 0;
    }
  }
  return 2;
}

// ---- string buffers -----------------------------------------------------

constexpr long kAppendBytes = 10L << 20;

// Appends 10,485,760 bytes one at a time, cycling from 'a' to 'p' (i = 15 gives 'p', i = 16 gives
// 'a' again). Creating, growing and freeing the string are all timed, as in the std version.
void BM_String_AppendByte_yarvo(benchmark::State &state) {
  for (auto _ : state) {
    YString *string = y_string_new(nullptr);
    for (long i = 0; i < kAppendBytes; ++i)
      y_string_append_c(string, static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(string->text);
    y_string_free(string, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * kAppendBytes);
}
BENCHMARK(BM_String_AppendByte_yarvo)
    ->Name("BM_String_AppendByte/yarvo")
    ->Unit(benchmark::kMillisecond);

void BM_String_AppendByte_std(benchmark::State &state) {
  for (auto _ : state) {
    std::string string;
    for (long i = 0; i < kAppendBytes; ++i)
      string.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(string.data());
  }
  state.SetItemsProcessed(state.iterations() * kAppendBytes);
}
BENCHMARK(BM_String_AppendByte_std)
    ->Name("BM_String_AppendByte/std")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Checked before the benchmark library sees the arguments. The count of 3 matches the execl
  // call: program name, flag and table name.
  if (argc == 3 && std::strcmp(argv[1], kMeasureFlag) == 0)
    return measure_memory(argv[2]);
  // Registration has to come before RunSpecifiedBenchmarks(). The string benchmarks are already
  // registered by their macros before main() starts.
  for (const Peer &p : peers()) p.register_all(p.name);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
