// Memory chunks against malloc/free and a standard pool resource, and the
// balanced tree against std::map. Every benchmark reports items per second:
// one item is one allocation with its free (Batch, Churn), one allocation
// of a batch dropped as a whole (Discard), or one tree operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <memory_resource>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"

namespace {

// ---- allocation peers ----------------------------------------------------
// Each peer allocates and frees blocks of one size through the same small
// interface, so that the workloads below are written once. discard() drops
// a whole batch the cheapest way the peer offers.

class ChunkPeer {
 public:
  ChunkPeer(unsigned int size, int kind)
      : chunk_(y_mem_chunk_new("bench", static_cast<int>(size), 4096, kind)) {}
  ~ChunkPeer() { y_mem_chunk_destroy(chunk_); }
  void *allocate() { return y_mem_chunk_alloc(chunk_); }
  // run_batches() calls this for both kinds of chunk, so the allocate-only figure includes these
  // calls as well as the reset in end_batch().
  void release(void *atom) { y_mem_chunk_free(chunk_, atom); }
  // An allocate-only chunk takes nothing back one by one; its owner resets
  // it once a batch of records is done with.
  void end_batch() {
    if (chunk_->kind == Y_ALLOC_ONLY) y_mem_chunk_reset(chunk_);
  }
  // One reset covers the whole batch, so the block list is not needed.
  void discard(void **, int) { y_mem_chunk_reset(chunk_); }

 private:
  YMemChunk *chunk_;
};

class MallocPeer {
 public:
  explicit MallocPeer(unsigned int size) : size_(size) {}
  void *allocate() { return std::malloc(size_); }
  void release(void *block) { std::free(block); }
  void end_batch() {}
  // malloc has no bulk release, so each block is freed in turn, last one first, as run_batches()
  // does.
  void discard(void **blocks, int count) {
    for (int i = count - 1; i >= 0; --i) std::free(blocks[i]);
  }

 private:
  unsigned int size_;
};

class PoolPeer {
 public:
  explicit PoolPeer(unsigned int size) : size_(size) {}
  // Asks for the alignment that malloc also guarantees. release() must pass the same size and
  // alignment back to the pool.
  void *allocate() { return pool_.allocate(size_, alignof(std::max_align_t)); }
  void release(void *block) {
    pool_.deallocate(block, size_, alignof(std::max_align_t));
  }
  void end_batch() {}
  // Hands all of the pool's memory back to its upstream resource, so the next batch has to request
  // it again.
  void discard(void **, int) { pool_.release(); }

 private:
  unsigned int size_;
  // Does no locking; each pool is used by a single thread.
  std::pmr::unsynchronized_pool_resource pool_;
};

constexpr int kBatch = 1024;
constexpr int kWorkingSet = 4096;

// A batch of allocations, then the frees in reverse order; after the first
// iterations the peer is in its steady state.
template <typename Peer>
void run_batches(benchmark::State &state, Peer &peer) {
  void *blocks[kBatch];
  for (auto _ : state) {
    for (void *&block : blocks) {
      block = peer.allocate();
      benchmark::DoNotOptimize(block);
    }
    for (int i = kBatch - 1; i >= 0; --i) peer.release(blocks[i]);
    // Without this an allocate-only chunk would keep growing from one iteration to the next.
    peer.end_batch();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A batch of allocations dropped together: the use an allocate-only chunk
// is made for.
template <typename Peer>
void run_discards(benchmark::State &state, Peer &peer) {
  void *blocks[kBatch];
  for (auto _ : state) {
    for (void *&block : blocks) {
      block = peer.allocate();
      benchmark::DoNotOptimize(block);
    }
    // Afterwards the pointers in blocks are stale; the next iteration overwrites all of them
    // before they are used again.
    peer.discard(blocks, kBatch);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A working set of live blocks in which each step frees one block at a
// pseudo-random slot and allocates its replacement.
template <typename Peer>
void run_churn(benchmark::State &state, Peer &peer) {
  std::vector<void *> live(kWorkingSet);
  // Filled before timing starts, so each timed step works with 4096 blocks in use.
  for (void *&block : live) block = peer.allocate();
  // The fixed seed makes every peer replace the same sequence of slots. Drawing the number is
  // timed, at equal cost for all peers.
  std::minstd_rand random(42);
  for (auto _ : state) {
    // A reference, so the new block takes the place of the one just freed and the final loop
    // releases each live block once.
    void *&slot = live[random() % kWorkingSet];
    peer.release(slot);
    slot = peer.allocate();
    benchmark::DoNotOptimize(slot);
  }
  for (void *block : live) peer.release(block);
  state.SetItemsProcessed(state.iterations());
}

// The size is a template argument, so each size gives a separate function with the plain signature
// that add() registers. The peer is created for each run and is destroyed when that run ends.
template <int kSize>
void BM_Batch_ChunkAllocOnly(benchmark::State &state) {
  ChunkPeer peer(kSize, Y_ALLOC_ONLY);
  run_batches(state, peer);
}
template <int kSize>
void BM_Batch_ChunkAllocAndFree(benchmark::State &state) {
  ChunkPeer peer(kSize, Y_ALLOC_AND_FREE);
  run_batches(state, peer);
}
template <int kSize>
void BM_Batch_Malloc(benchmark::State &state) {
  MallocPeer peer(kSize);
  run_batches(state, peer);
}
template <int kSize>
void BM_Batch_Pool(benchmark::State &state) {
  PoolPeer peer(kSize);
  run_batches(state, peer);
}
template <int kSize>
void BM_Discard_ChunkAllocOnly(benchmark::State &state) {
  ChunkPeer peer(kSize, Y_ALLOC_ONLY);
  run_discards(state, peer);
}
template <int kSize>
void BM_Discard_Malloc(benchmark::State &state) {
  MallocPeer peer(kSize);
  run_discards(state, peer);
}
template <int kSize>
void BM_Discard_Pool(benchmark::State &state) {
  PoolPeer peer(kSize);
  run_discards(state, peer);
}
template <int kSize>
void BM_Churn_ChunkAllocAndFree(benchmark::State &state) {
  ChunkPeer peer(kSize, Y_ALLOC_AND_FREE);
  run_churn(state, peer);
}
template <int kSize>
void BM_Churn_Malloc(benchmark::State &state) {
  MallocPeer peer(kSize);
  run_churn(state, peer);
}
template <int kSize>
void BM_Churn_Pool(benchmark::State &state) {
  PoolPeer peer(kSize);
  run_churn(state, peer);
}

// ---- trees -----------------------------------------------------------------

constexpr int kTreeKeys = 1 << 20;

// Distinct keys in random order, and the same keys in another order.
struct Keys {
  std::vector<std::intptr_t> insert_order;
  std::vector<std::intptr_t> probe_order;
  // The keys are 1 to 1,048,576. Starting at 1 keeps P(key) from being a null pointer.
  Keys() : insert_order(kTreeKeys) {
    std::iota(insert_order.begin(), insert_order.end(), 1);
    std::mt19937_64 random(1);
    std::shuffle(insert_order.begin(), insert_order.end(), random);
    probe_order = insert_order;
    // Continues with the same generator, so this order differs from the first yet is the same in
    // each run.
    std::shuffle(probe_order.begin(), probe_order.end(), random);
  }
};

const Keys &keys() {
  static const Keys k;
  return k;
}

// Stores the number in the pointer itself; the result is never dereferenced.
void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }

// Compares instead of subtracting, because a difference of two intptr_t values may not fit in the
// int result. For 1 and 2 it returns -1.
int compare_keys(const void *a, const void *b) {
  const auto x = reinterpret_cast<std::intptr_t>(a);
  const auto y = reinterpret_cast<std::intptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The caller owns the tree and must destroy it. Each key is also stored as its own value.
YTree *filled_tree() {
  YTree *tree = y_tree_new(compare_keys);
  for (std::intptr_t key : keys().insert_order)
    y_tree_insert(tree, P(key), P(key));
  return tree;
}

std::map<std::intptr_t, void *> filled_map() {
  std::map<std::intptr_t, void *> map;
  for (std::intptr_t key : keys().insert_order) map.emplace(key, P(key));
  return map;
}

void BM_Tree_Insert_YTree(benchmark::State &state) {
  for (auto _ : state) {
    YTree *tree = filled_tree();
    // Only creating and filling the tree is timed.
    state.PauseTiming();
    y_tree_destroy(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
}

void BM_Tree_Insert_Map(benchmark::State &state) {
  for (auto _ : state) {
    // Held by pointer so that reset() can destroy the map while the timer is paused; a local map
    // would be destroyed at the end of the scope, with the timer running. Moving the map in does
    // not copy its nodes.
    auto map = std::make_unique<std::map<std::intptr_t, void *>>(filled_map());
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
}

void BM_Tree_Lookup_YTree(benchmark::State &state) {
  YTree *tree = filled_tree();
  for (auto _ : state)
    for (std::intptr_t key : keys().probe_order)
      benchmark::DoNotOptimize(y_tree_lookup(tree, P(key)));
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
  y_tree_destroy(tree);
}

void BM_Tree_Lookup_Map(benchmark::State &state) {
  const std::map<std::intptr_t, void *> map = filled_map();
  // The result of find() is used without a check against end(), because probe_order holds exactly
  // the keys that were inserted.
  for (auto _ : state)
    for (std::intptr_t key : keys().probe_order)
      benchmark::DoNotOptimize(map.find(key)->second);
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
}

void BM_Tree_Remove_YTree(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Rebuilt for each iteration, untimed, since the loop below removes every key.
    YTree *tree = filled_tree();
    state.ResumeTiming();
    for (std::intptr_t key : keys().probe_order) y_tree_remove(tree, P(key));
    state.PauseTiming();
    y_tree_destroy(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
}

void BM_Tree_Remove_Map(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::map<std::intptr_t, void *> map = filled_map();
    state.ResumeTiming();
    // The map is destroyed with the timer running, but by then it is empty.
    for (std::intptr_t key : keys().probe_order) map.erase(key);
  }
  state.SetItemsProcessed(state.iterations() * kTreeKeys);
}

template <typename F>
void add(const std::string &name, F function) {
  benchmark::RegisterBenchmark(name.c_str(), function);
}

template <int kSize>
void add_allocation_benchmarks() {
  // Becomes part of each name: 16 gives "BM_Memory_Batch16/malloc".
  const std::string size = std::to_string(kSize);
  add("BM_Memory_Batch" + size + "/chunk_alloc_only",
      BM_Batch_ChunkAllocOnly<kSize>);
  add("BM_Memory_Batch" + size + "/chunk_alloc_and_free",
      BM_Batch_ChunkAllocAndFree<kSize>);
  add("BM_Memory_Batch" + size + "/malloc", BM_Batch_Malloc<kSize>);
  add("BM_Memory_Batch" + size + "/pmr_pool", BM_Batch_Pool<kSize>);
  add("BM_Memory_Discard" + size + "/chunk_alloc_only",
      BM_Discard_ChunkAllocOnly<kSize>);
  add("BM_Memory_Discard" + size + "/malloc", BM_Discard_Malloc<kSize>);
  add("BM_Memory_Discard" + size + "/pmr_pool", BM_Discard_Pool<kSize>);
  // Churn gives blocks back one at a time, so the allocate-only chunk has no entry here.
  add("BM_Memory_Churn" + size + "/chunk_alloc_and_free",
      BM_Churn_ChunkAllocAndFree<kSize>);
  add("BM_Memory_Churn" + size + "/malloc", BM_Churn_Malloc<kSize>);
  add("BM_Memory_Churn" + size + "/pmr_pool", BM_Churn_Pool<kSize>);
}

}  // namespace

int main(int argc, char **argv) {
  add_allocation_benchmarks<16>();
  add_allocation_benchmarks<48>();
  add("BM_Memory_TreeInsert/ytree", BM_Tree_Insert_YTree);
  add("BM_Memory_TreeInsert/std_map", BM_Tree_Insert_Map);
  add("BM_Memory_TreeLookup/ytree", BM_Tree_Lookup_YTree);
  add("BM_Memory_TreeLookup/std_map", BM_Tree_Lookup_Map);
  add("BM_Memory_TreeRemove/ytree", BM_Tree_Remove_YTree);
  add("BM_Memory_TreeRemove/std_map", BM_Tree_Remove_Map);
  benchmark::Initialize(&argc, argv);
  // A mistyped option ends the program with status 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
