/*
 * Checks memory chunks and allocators by reading their structures as well as the pointers they
 * return. A chunk cuts equal atoms from areas, newest area first in its list. In an
 * allocate-and-free chunk, freed atoms go on a free list, an area with no atom in use is marked,
 * and a later allocation drains marked areas, keeping one as a spare and releasing others. Small
 * areas let a few calls reach each state, and random workloads compare counts and tree with a
 * model of the live atoms. Chunks also sit on a process-wide list, which the statistics tests
 * read.
 */
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// The real header size of an area on this platform; the sizing figures
// below are computed with it.
constexpr unsigned int H = sizeof(YMemArea);
// The expected sizes in the tables are worked out for a 32-byte header, so a platform with another
// size stops at compile time.
static_assert(H == 32);

// The first atom begins directly after the area's header, and the others follow without gaps.
char *atoms_of(YMemArea *area) { return reinterpret_cast<char *>(area) + H; }

void *atom_at(YMemArea *area, unsigned int atom_size, unsigned int i) {
  return atoms_of(area) + i * atom_size;
}

// The list runs through the free atoms themselves: the first bytes of each hold the pointer to the
// next, and null ends it. Walking it changes nothing, but an atom written to after being freed
// would lead the walk astray.
std::vector<void *> free_list_of(const YMemChunk *chunk) {
  std::vector<void *> atoms;
  for (void *atom = chunk->atom_free_list; atom != nullptr;
       std::memcpy(&atom, atom, sizeof atom))
    atoms.push_back(atom);
  return atoms;
}

std::vector<void *> allocate(YMemChunk *chunk, int count) {
  std::vector<void *> atoms;
  for (int i = 0; i < count; ++i) atoms.push_back(y_mem_chunk_alloc(chunk));
  return atoms;
}

// ---- sizing ------------------------------------------------------------

struct SizeCase {
  // The first two fields are what the caller asks for. The stored area size leaves out the header,
  // so it is a power of two minus 32.
  int atom;
  unsigned int area;
  unsigned int atom_size;  // as stored
  unsigned int area_size;  // as stored
};

// In the row for 100000, the area of 16 doubles until it holds an atom, giving 131072; with the
// header that is 131104, which rounds down to 131072 and leaves 131040 for atoms. The doubling may
// pass the cap of 65536, because an area must hold at least one atom.
const SizeCase kSizes[] = {
    {20, 1024, 24, 992},  // 1056 rounds down to 1024
    {12, 384, 16, 480},   // 416 rounds up to 512
    {8, 256, 8, 224},     // 288 rounds down to 256
    {56, 56, 56, 96},     // 88 would round to 64, leaving less than an atom
    {60, 60, 64, 96},     // the area doubles to 120 to hold an atom
    {8, 64, 8, 96},       // 96 is as far from 64 as from 128: the tie goes up
    {13, 1024, 16, 992},  // atoms are multiples of 8
    {1, 1024, 8, 992},
    {8, 1000000, 8, 65504},  // capped at 65536 before rounding
    {100000, 16, 100000, 131040},
    {8, 0, 8, 32},       // an area of 0 is one atom: 40 rounds to 64
    {100, 0, 104, 224},  // 136 rounds to 128, too small, so 256
};

TEST(MemChunkSizing, RoundsAtomsAndAreasAsDocumented) {
  for (const SizeCase &c : kSizes) {
    YMemChunk *chunk = y_mem_chunk_new("sizing", c.atom, c.area, Y_ALLOC_ONLY);
    EXPECT_EQ(chunk->atom_size, c.atom_size) << c.atom << "/" << c.area;
    EXPECT_EQ(chunk->area_size, c.area_size) << c.atom << "/" << c.area;
    y_mem_chunk_destroy(chunk);
  }
}

// n & (n - 1) clears the lowest set bit, so the result is 0 just when one bit was set; zero itself
// has to be ruled out separately.
bool is_power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

TEST(MemChunkSizing, AreasSitAtAPowerOfTwoAndHoldAnAtom) {
  const unsigned int areas[] = {0,     1,     7,        8,       100,
                                1000,  4095,  4096,     5000,    65535,
                                65536, 65537, 1u << 20, UINT_MAX};
  // Steps of 7 pass through every remainder modulo 8, so each amount of atom padding is met.
  for (int atom = 1; atom <= 300; atom += 7) {
    for (unsigned int area : areas) {
      YMemChunk *chunk = y_mem_chunk_new("sweep", atom, area, Y_ALLOC_AND_FREE);
      // 64 bits keep the sums and doublings below from wrapping. An area of 0 is replaced by one
      // atom before the doubling loop, since 0 doubled stays 0 and the loop would not end.
      const std::uint64_t size = chunk->area_size;
      SCOPED_TRACE(std::to_string(atom) + "/" + std::to_string(area));
      EXPECT_EQ(chunk->atom_size % 8, 0u);
      EXPECT_GE(chunk->atom_size, static_cast<unsigned int>(atom));
      EXPECT_LT(chunk->atom_size, static_cast<unsigned int>(atom) + 8);
      EXPECT_TRUE(is_power_of_two(size + H));
      EXPECT_GE(size, chunk->atom_size);
      // Near the request: the request as grown to one atom, capped.
      std::uint64_t wanted =
          area == 0 ? chunk->atom_size : std::min<std::uint64_t>(area, 65536);
      while (wanted < chunk->atom_size) wanted *= 2;
      // The area with its header must be under twice the wanted total and at least half of it. For
      // atom 8 and area 64 the wanted total is 96 and the real one 128: 128 is below 192, and 256
      // is at least 96.
      EXPECT_LT(size + H, 2 * (wanted + H));
      EXPECT_GE(2 * (size + H), wanted + H);
      y_mem_chunk_destroy(chunk);
    }
  }
}

TEST(MemChunkSizing, NonPositiveAtomSizeIsRefused) {
  for (int atom : {0, -1, INT_MIN}) {
    // A new recorder for each value, so that each refused call has to report its own failed check.
    ytest::LogRecorder library;
    EXPECT_EQ(y_mem_chunk_new("bad", atom, 64, Y_ALLOC_AND_FREE), nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymem", "y_mem_chunk_new",
                                      "atom_size > 0"));
  }
}

// An area size of 0 used to double forever; it now holds one atom.
TEST(MemChunkSizing, ZeroAreaSizeMakesAWorkingChunk) {
  for (int kind : {Y_ALLOC_ONLY, Y_ALLOC_AND_FREE}) {
    YMemChunk *chunk = y_mem_chunk_new("zero", 24, 0, kind);
    ASSERT_NE(chunk, nullptr);
    EXPECT_GE(chunk->area_size, 24u);
    // 24 bytes plus the header make 56, which rounds to 64 and leaves 32: room for one atom. The
    // 100 allocations therefore need 100 areas.
    std::vector<void *> atoms = allocate(chunk, 100);
    std::set<void *> distinct(atoms.begin(), atoms.end());
    EXPECT_EQ(distinct.size(), 100u);
    // Filling each atom to its full size would damage a neighbouring header if the atoms reached
    // past their areas, and the calls that follow would run into it.
    for (void *atom : atoms) std::memset(atom, 0x5a, 24);
    for (void *atom : atoms) y_mem_chunk_free(chunk, atom);
    // In the allocate-and-free chunk this one call meets 100 wholly free areas and must still come
    // back with an atom.
    EXPECT_NE(y_mem_chunk_alloc(chunk), nullptr);
    y_mem_chunk_destroy(chunk);
  }
}

// ---- allocation and reuse ----------------------------------------------

TEST(MemChunkAllocOnly, CutsAtomsInOrderAndNeverReusesThem) {
  // 96 plus the 32-byte header is exactly 128, so the requested size is kept.
  YMemChunk *chunk = y_mem_chunk_new("only", 24, 96, Y_ALLOC_ONLY);
  ASSERT_EQ(chunk->area_size, 96u);  // four atoms per area
  std::vector<void *> first = allocate(chunk, 4);
  // Taken now because the fifth allocation puts a new area at the head of the list.
  YMemArea *area = chunk->areas;
  for (unsigned int i = 0; i < 4; ++i)
    EXPECT_EQ(first[i], atom_at(area, 24, i));
  EXPECT_EQ(area->allocated, 4u);
  EXPECT_EQ(area->free_bytes, 0u);

  // An allocate-only chunk puts nothing on the free list, so the next allocation has to open a
  // second area although an atom was given back.
  y_mem_chunk_free(chunk, first[3]);
  EXPECT_EQ(chunk->atom_free_list, nullptr);
  void *next = y_mem_chunk_alloc(chunk);
  EXPECT_NE(next, first[3]);
  EXPECT_EQ(chunk->area_count, 2);
  EXPECT_EQ(next, atom_at(chunk->areas, 24, 0));
  EXPECT_EQ(chunk->current_area, chunk->areas);
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkAllocOnly, AllocZeroClearsTheWholeAtom) {
  YMemChunk *chunk = y_mem_chunk_new("zeroed", 20, 1024, Y_ALLOC_ONLY);
  auto *dirty = static_cast<unsigned char *>(y_mem_chunk_alloc(chunk));
  // The request for 20 bytes is stored as 24; dirtying and checking all 24 covers the four bytes
  // of padding as well.
  std::memset(dirty, 0xff, 24);
  y_mem_chunk_reset(chunk);
  // The fresh area may come back at the same address, dirty.
  auto *atom = static_cast<unsigned char *>(y_mem_chunk_alloc0(chunk));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(atom[i], 0) << i;
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkAllocAndFree, FreedAtomIsReturnedNextWhileItsAreaIsInUse) {
  YMemChunk *chunk = y_mem_chunk_new("reuse", 16, 1024, Y_ALLOC_AND_FREE);
  std::vector<void *> atoms = allocate(chunk, 5);
  // Three atoms stay in use, so the area is not marked and its freed atoms may be handed out
  // again.
  y_mem_chunk_free(chunk, atoms[1]);
  y_mem_chunk_free(chunk, atoms[3]);
  EXPECT_EQ(chunk->areas->allocated, 3u);
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atoms[3]);  // last freed, first reused
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atoms[1]);
  // The free list is empty by now, so the sixth atom is cut from the area.
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atom_at(chunk->areas, 16, 5));
  EXPECT_EQ(chunk->areas->allocated, 6u);
  EXPECT_EQ(chunk->marked_area_count, 0);
  y_mem_chunk_destroy(chunk);
}

// Four 8-byte atoms per area (an area of 0 is one atom, sized up to 32).
YMemChunk *small_chunk() {
  YMemChunk *chunk = y_mem_chunk_new("small", 8, 0, Y_ALLOC_AND_FREE);
  // The tests that use this chunk count on areas changing after every fourth atom, so a different
  // size would upset their figures.
  EXPECT_EQ(chunk->area_size, 32u);
  return chunk;
}

TEST(MemChunkAllocAndFree, WhollyFreeAreaIsDrainedThenKeptAsSpare) {
  YMemChunk *chunk = small_chunk();
  std::vector<void *> atoms = allocate(chunk, 6);  // area A full, B has 2
  // The newer area B is at the head, which makes the older A its successor.
  YMemArea *a = chunk->areas->next;
  YMemArea *b = chunk->areas;
  // The fourth free leaves A with no atom in use and marks it, but its atoms stay on the free list
  // until an allocation looks there.
  for (int i = 0; i < 4; ++i) y_mem_chunk_free(chunk, atoms[i]);
  EXPECT_TRUE(a->marked);
  EXPECT_EQ(chunk->marked_area_count, 1);

  // A's atoms are drained, not reused; A becomes the spare.
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atom_at(b, 8, 2));
  EXPECT_EQ(chunk->spare_area, a);
  EXPECT_EQ(chunk->atom_free_list, nullptr);
  // The count covers marked areas still waiting to be drained. The spare is no longer among them,
  // though it remains one of the chunk's areas.
  EXPECT_EQ(chunk->marked_area_count, 0);
  EXPECT_EQ(chunk->area_count, 2);

  // Once B is full, the spare is taken up instead of a new area.
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atom_at(b, 8, 3));
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atom_at(a, 8, 0));
  EXPECT_EQ(chunk->current_area, a);
  EXPECT_EQ(chunk->spare_area, nullptr);
  EXPECT_EQ(chunk->area_count, 2);
  EXPECT_FALSE(a->marked);
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkAllocAndFree, SecondWhollyFreeAreaIsReleased) {
  YMemChunk *chunk = small_chunk();
  std::vector<void *> atoms = allocate(chunk, 8);  // areas A and B, full
  YMemArea *b = chunk->areas;
  // Freeing in order of allocation puts B's atoms at the front of the free list, which decides
  // which area is drained first and so becomes the spare.
  for (void *atom : atoms) y_mem_chunk_free(chunk, atom);
  EXPECT_EQ(chunk->marked_area_count, 2);
  EXPECT_EQ(chunk->area_count, 2);

  // B (freed last) drains first and becomes the spare, then A is released;
  // the spare then serves the allocation.
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atom_at(b, 8, 0));
  EXPECT_EQ(chunk->area_count, 1);
  EXPECT_EQ(chunk->areas, b);
  EXPECT_EQ(chunk->marked_area_count, 0);
  EXPECT_EQ(chunk->spare_area, nullptr);
  // The released area has left the tree too: B's atoms still free cleanly.
  y_mem_chunk_free(chunk, atom_at(b, 8, 0));
  // B had a single atom in use after the allocation above, so freeing that one is enough to mark
  // it again.
  EXPECT_TRUE(b->marked);
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkAllocAndFree, CleanReleasesWhollyFreeAreasAndKeepsOtherAtoms) {
  YMemChunk *chunk = small_chunk();
  // Atoms 0 to 3 lie in A, 4 to 7 in B, and 8 and 9 in C. After the frees, B still has atoms 4 and
  // 7 in use.
  std::vector<void *> atoms = allocate(chunk, 10);  // A, B full; C has 2
  y_mem_chunk_free(chunk, atoms[5]);                // B stays in use
  for (int i = 0; i < 4; ++i) y_mem_chunk_free(chunk, atoms[i]);  // A
  y_mem_chunk_free(chunk, atoms[6]);
  y_mem_chunk_free(chunk, atoms[8]);
  y_mem_chunk_free(chunk, atoms[9]);  // C, the current area, wholly free
  EXPECT_EQ(chunk->marked_area_count, 2);

  y_mem_chunk_clean(chunk);
  EXPECT_EQ(chunk->area_count, 1);
  EXPECT_EQ(chunk->marked_area_count, 0);
  EXPECT_EQ(chunk->spare_area, nullptr);  // cleaning keeps no spare
  // C was the current area and has been released, so the pointer must be cleared or the next
  // allocation could cut from freed memory.
  EXPECT_EQ(chunk->current_area, nullptr);
  // Atoms of A and C have been taken out from between these two, and the last-freed-first order of
  // the rest is kept.
  EXPECT_EQ(free_list_of(chunk), (std::vector<void *>{atoms[6], atoms[5]}));
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atoms[6]);
  EXPECT_EQ(y_mem_chunk_alloc(chunk), atoms[5]);
  EXPECT_EQ(chunk->areas->allocated, 4u);
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkAllocAndFree, CleanLeavesAllocOnlyChunksAlone) {
  YMemChunk *chunk = y_mem_chunk_new("only", 8, 0, Y_ALLOC_ONLY);
  // Six atoms fill one area of four and start a second, which gives the 2 expected after cleaning.
  allocate(chunk, 6);
  y_mem_chunk_clean(chunk);
  EXPECT_EQ(chunk->area_count, 2);
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkReset, StartsAFreshAreaEvenWithASpare) {
  for (int kind : {Y_ALLOC_ONLY, Y_ALLOC_AND_FREE}) {
    YMemChunk *chunk = y_mem_chunk_new("reset", 8, 0, kind);
    std::vector<void *> atoms = allocate(chunk, 6);
    if (kind == Y_ALLOC_AND_FREE) {
      for (int i = 0; i < 4; ++i) y_mem_chunk_free(chunk, atoms[i]);
      // This allocation drains the first area and keeps it as the spare, so that the reset has one
      // to discard.
      y_mem_chunk_alloc(chunk);
      ASSERT_NE(chunk->spare_area, nullptr);
    }
    // A reset drops live atoms too, so the pointers in atoms must not be used after this.
    y_mem_chunk_reset(chunk);
    EXPECT_EQ(chunk->area_count, 0);
    EXPECT_EQ(chunk->marked_area_count, 0);
    EXPECT_EQ(chunk->areas, nullptr);
    EXPECT_EQ(chunk->current_area, nullptr);
    EXPECT_EQ(chunk->spare_area, nullptr);
    EXPECT_EQ(chunk->atom_free_list, nullptr);

    void *atom = y_mem_chunk_alloc(chunk);
    EXPECT_EQ(chunk->area_count, 1);
    EXPECT_EQ(atom, atom_at(chunk->areas, 8, 0));
    // The new area is found in the new tree.
    y_mem_chunk_free(chunk, atom);
    if (kind == Y_ALLOC_AND_FREE) {
      EXPECT_TRUE(chunk->areas->marked);
      // A single node shows that none of the areas from before the reset is left in the tree.
      EXPECT_EQ(y_tree_nnodes(chunk->area_tree), 1);
    }
    y_mem_chunk_destroy(chunk);
  }
}

// Random allocations and frees against a model of the live atoms: atoms
// never overlap, keep their contents, and the areas' counts add up.
TEST(MemChunkAllocAndFree, RandomWorkloadKeepsAtomsAndCountsConsistent) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(20240611);
  // 256 plus 32 rounds down to 256, leaving 224 bytes: five atoms of 40 and a remainder of 24 that
  // is not used.
  YMemChunk *chunk = y_mem_chunk_new("random", 40, 256, Y_ALLOC_AND_FREE);
  std::vector<std::pair<unsigned char *, unsigned char>> live;
  std::set<unsigned char *> handed_out;
  for (int step = 0; step < 20000; ++step) {
    // Below 50 live atoms the workload always grows. Above that 48 steps in 100 do, so the number
    // drifts back down and areas keep filling and emptying.
    const bool grow = live.size() < 50 || random() % 100 < 48;
    if (grow && live.size() < 400) {
      auto *atom = static_cast<unsigned char *>(y_mem_chunk_alloc(chunk));
      ASSERT_TRUE(handed_out.insert(atom).second) << "handed out twice";
      const auto fill = static_cast<unsigned char>(random());
      // The fill covers the whole stored atom size, so a free-list link or a neighbour's data
      // written into a live atom is noticed when that atom is freed.
      std::memset(atom, fill, chunk->atom_size);
      live.emplace_back(atom, fill);
    } else if (!live.empty()) {
      const size_t i = random() % live.size();
      // The binding copies the pair, so atom and fill stay valid when the entry is overwritten by
      // the last one below.
      auto [atom, fill] = live[i];
      for (unsigned int b = 0; b < chunk->atom_size; ++b)
        ASSERT_EQ(atom[b], fill) << "atom overwritten";
      y_mem_chunk_free(chunk, atom);
      handed_out.erase(atom);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 500 == 0) y_mem_chunk_clean(chunk);
    if (step % 100 == 0) {
      unsigned int allocated = 0;
      int areas = 0, marked = 0;
      for (YMemArea *a = chunk->areas; a != nullptr; a = a->next) {
        allocated += a->allocated;
        areas++;
        // The spare is left out because marked_area_count does not include it, even if its mark is
        // still set.
        if (a->marked && a != chunk->spare_area) marked++;
      }
      // The sums match because an area's count falls as soon as an atom is freed, not when the
      // atom is later drained.
      ASSERT_EQ(allocated, live.size());
      ASSERT_EQ(areas, chunk->area_count);
      ASSERT_EQ(marked, chunk->marked_area_count);
      ASSERT_EQ(y_tree_nnodes(chunk->area_tree), chunk->area_count);
    }
  }
  y_mem_chunk_destroy(chunk);
}

// A random workload of up to max_live atoms; every so often each area must
// be in the tree and count exactly the live atoms inside it.
void expect_areas_count_their_atoms(YMemChunk *chunk, size_t max_live,
                                    int steps) {
  std::mt19937 random(7);
  std::vector<char *> live;
  for (int step = 0; step < steps; ++step) {
    // Growing in 60 steps of 100 makes the number climb to max_live; once there, a growing step
    // frees an atom instead.
    const bool grow = live.size() < 20 || random() % 100 < 60;
    if (grow && live.size() < max_live) {
      live.push_back(static_cast<char *>(y_mem_chunk_alloc(chunk)));
    } else if (!live.empty()) {
      const size_t i = random() % live.size();
      y_mem_chunk_free(chunk, live[i]);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 3000 == 0) y_mem_chunk_clean(chunk);
    if (step % 250 != 0) continue;
    // Sorting a copy leaves live as it is and lets two binary searches count the atoms within an
    // area's address range.
    std::vector<char *> sorted = live;
    std::sort(sorted.begin(), sorted.end());
    for (YMemArea *area = chunk->areas; area != nullptr; area = area->next) {
      ASSERT_EQ(y_tree_lookup(chunk->area_tree, area), area);
      char *begin = atoms_of(area);
      // The range ends index bytes after the first atom, so the difference of the two positions is
      // the number of live atoms among those cut from this area.
      const auto inside =
          std::lower_bound(sorted.begin(), sorted.end(), begin + area->index) -
          std::lower_bound(sorted.begin(), sorted.end(), begin);
      ASSERT_EQ(static_cast<long>(area->allocated), inside) << "step " << step;
    }
  }
  // With its atoms given back, the same chunk can serve another run whose model starts empty,
  // while its areas and free list carry over.
  for (char *atom : live) y_mem_chunk_free(chunk, atom);
}

// A few hundred areas; then thousands, more than a chunk keeps in order
// beside its tree; then, after a reset, a few hundred again.
TEST(MemChunkAllocAndFree, EachAreaCountsTheLiveAtomsInsideIt) {
  YMemChunk *chunk = y_mem_chunk_new("per area", 24, 96, Y_ALLOC_AND_FREE);
  // With four atoms to an area, 600 live atoms need at least 150 areas and the 8000 of the next
  // call at least 2000.
  expect_areas_count_their_atoms(chunk, 600, 30000);
  expect_areas_count_their_atoms(chunk, 8000, 60000);
  y_mem_chunk_reset(chunk);
  expect_areas_count_their_atoms(chunk, 600, 30000);
  y_mem_chunk_destroy(chunk);
}

// Where debug-only invariant checks are built in, releasing an area's last
// atom a second time stops before the counts wrap.
TEST(MemChunkAllocAndFreeDeathTest, SecondReleaseOfTheLastAtomAborts) {
#ifdef YARVO_DEBUG_ASSERTS
  // The block runs in a process of its own, so the abort and the damaged chunk do not touch this
  // one. The first free takes the area's count from 1 to 0, and the second must be stopped before
  // it subtracts again.
  EXPECT_DEATH(
      {
        YMemChunk *chunk = y_mem_chunk_new("twice", 16, 256, Y_ALLOC_AND_FREE);
        void *atom = y_mem_chunk_alloc(chunk);
        y_mem_chunk_free(chunk, atom);
        y_mem_chunk_free(chunk, atom);
      },
      "file ymem: line [0-9]+ \\(take_back_atom\\): assertion failed: "
      "\\(area->allocated > 0\\)");
#else
  GTEST_SKIP() << "debug-only checks are not built in";
#endif
}

// ---- statistics ----------------------------------------------------------

TEST(MemChunkStatistics, PrintWritesTheExactLine) {
  // Atoms of 20 bytes are stored as 24, so the three allocated below count as 72 bytes.
  YMemChunk *chunk = y_mem_chunk_new("stats", 20, 1024, Y_ALLOC_AND_FREE);
  ytest::FdCapture out(1);
  y_mem_chunk_print(chunk);
  allocate(chunk, 3);
  y_mem_chunk_print(chunk);
  EXPECT_EQ(out.finish(),
            "Yarvo-INFO: stats: 0 bytes using 0 mem areas\n"
            "Yarvo-INFO: stats: 72 bytes using 1 mem areas\n");
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkStatistics, PrintCountsFreedAtomsOfUnmarkedAreasAsUsed) {
  YMemChunk *chunk = small_chunk();
  std::vector<void *> atoms = allocate(chunk, 6);
  // Five atoms remain in use, but the line still reports 48 bytes, six times 8: a freed atom stops
  // counting only with its whole area.
  y_mem_chunk_free(chunk, atoms[4]);  // on the free list, area in use
  ytest::LogRecorder library;
  y_mem_chunk_print(chunk);
  EXPECT_EQ(library.messages(),
            std::vector<std::string>{"small: 48 bytes using 2 mem areas"});
  y_mem_chunk_destroy(chunk);
}

TEST(MemChunkStatistics, InfoListsEveryChunkNewestFirst) {
  YMemChunk *first = y_mem_chunk_new("first", 16, 1024, Y_ALLOC_ONLY);
  YMemChunk *second = y_mem_chunk_new("second", 16, 1024, Y_ALLOC_AND_FREE);
  ytest::LogRecorder library;
  // The counts cover the whole process, so the expected text holds only if no other chunk is alive
  // when the test begins.
  y_mem_chunk_info();
  // The first area of an allocate-and-free chunk brings the tree's node
  // chunk with it, the newest of all.
  y_mem_chunk_alloc(second);
  y_mem_chunk_info();
  // Destroying the oldest chunk takes it out of the end of the list; the tree's node chunk stays,
  // which is why 2 are still reported.
  y_mem_chunk_destroy(first);
  y_mem_chunk_info();
  EXPECT_EQ(library.messages(),
            (std::vector<std::string>{
                "2 mem chunks",
                "second: 0 bytes using 0 mem areas",
                "first: 0 bytes using 0 mem areas",
                "3 mem chunks",
                "Yarvo YTreeNode mem chunk: 40 bytes using 1 mem areas",
                "second: 16 bytes using 1 mem areas",
                "first: 0 bytes using 0 mem areas",
                "2 mem chunks",
                "Yarvo YTreeNode mem chunk: 40 bytes using 1 mem areas",
                "second: 16 bytes using 1 mem areas",
            }));
  for (const ytest::LogEntry &entry : library.entries())
    EXPECT_EQ(entry.level, Y_LOG_LEVEL_INFO);
  y_mem_chunk_destroy(second);
}

TEST(MemChunkStatistics, BlowChunksCleansEveryChunk) {
  YMemChunk *one = small_chunk();
  YMemChunk *two = small_chunk();
  for (YMemChunk *chunk : {one, two}) {
    std::vector<void *> atoms = allocate(chunk, 4);
    for (void *atom : atoms) y_mem_chunk_free(chunk, atom);
  }
  y_blow_chunks();
  // No area at all remains, not even a spare, as with cleaning a single chunk.
  EXPECT_EQ(one->area_count, 0);
  EXPECT_EQ(two->area_count, 0);
  EXPECT_EQ(one->atom_free_list, nullptr);
  y_mem_chunk_destroy(one);
  y_mem_chunk_destroy(two);
}

// ---- allocators ----------------------------------------------------------

TEST(Allocator, StartsUnusedWithACopiedNameAndClampedCount) {
  // The kept count is held between 1 and 65535, and the pairs test both sides of each limit.
  const struct {
    unsigned int asked;
    unsigned int kept;
  } kCounts[] = {{0, 1},         {1, 1},         {128, 128},
                 {65535, 65535}, {65536, 65535}, {UINT_MAX, 65535}};
  char name[] = "nodes";
  for (const auto &c : kCounts) {
    YAllocator *allocator = y_allocator_new(name, c.asked);
    EXPECT_EQ(allocator->prealloc_count, c.kept) << c.asked;
    // A different address with the same text shows that the allocator holds its own copy of the
    // name.
    EXPECT_NE(allocator->name, name);
    EXPECT_STREQ(allocator->name, "nodes");
    // Adding 0u turns the field into a plain unsigned value, so the comparison does not depend on
    // its declared type.
    EXPECT_EQ(allocator->is_unused + 0u, 1u);
    EXPECT_EQ(allocator->kind + 0u, 0u);
    EXPECT_EQ(allocator->stack_link, nullptr);
    EXPECT_EQ(allocator->mem_chunk, nullptr);
    EXPECT_EQ(allocator->free_list, nullptr);
    y_allocator_free(allocator);
  }
}

TEST(Allocator, FreeDestroysItsChunkAndRefusesAnAllocatorInUse) {
  YAllocator *allocator = y_allocator_new("nodes", 16);
  // The test plays the part of a user of the allocator: it attaches a chunk of 24 * 16 = 384 bytes
  // by hand and then marks the allocator as in use.
  allocator->mem_chunk = y_mem_chunk_new(
      allocator->name, 24, 24 * allocator->prealloc_count, Y_ALLOC_ONLY);
  allocator->is_unused = FALSE;
  {
    // The inner scope ends this recorder before the next one starts.
    ytest::LogRecorder library(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_CRITICAL);
    y_allocator_free(allocator);
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymem", "y_allocator_free",
                                      "allocator->is_unused == TRUE"));
  }
  EXPECT_STREQ(allocator->name, "nodes");  // nothing was released

  allocator->is_unused = TRUE;
  y_allocator_free(allocator);
  ytest::LogRecorder library;
  y_mem_chunk_info();
  // Zero chunks shows that freeing the allocator destroyed the attached chunk too; this needs a
  // process with no other chunk alive.
  EXPECT_EQ(library.messages(), std::vector<std::string>{"0 mem chunks"});
}

// ---- argument checks -----------------------------------------------------

TEST(MemChunkChecks, NullArgumentsAreReportedInOrder) {
  YMemChunk *chunk = y_mem_chunk_new("checks", 8, 64, Y_ALLOC_AND_FREE);
  // The lambdas capture nothing, so they convert to plain function pointers and receive the chunk
  // as an argument. The failure of y_mem_chunk_alloc0 is expected under the name
  // y_mem_chunk_alloc, and a free with both arguments null must report the chunk alone.
  const struct {
    const char *function;
    const char *expression;
    void (*call)(YMemChunk *);
  } kChecks[] = {
      {"y_mem_chunk_destroy", "mem_chunk != NULL",
       [](YMemChunk *) { y_mem_chunk_destroy(nullptr); }},
      {"y_mem_chunk_alloc", "mem_chunk != NULL",
       [](YMemChunk *) { EXPECT_EQ(y_mem_chunk_alloc(nullptr), nullptr); }},
      {"y_mem_chunk_alloc", "mem_chunk != NULL",
       [](YMemChunk *) { EXPECT_EQ(y_mem_chunk_alloc0(nullptr), nullptr); }},
      {"y_mem_chunk_free", "mem_chunk != NULL",
       [](YMemChunk *) { y_mem_chunk_free(nullptr, nullptr); }},
      {"y_mem_chunk_free", "mem != NULL",
       [](YMemChunk *c) { y_mem_chunk_free(c, nullptr); }},
      {"y_mem_chunk_clean", "mem_chunk != NULL",
       [](YMemChunk *) { y_mem_chunk_clean(nullptr); }},
      {"y_mem_chunk_reset", "mem_chunk != NULL",
       [](YMemChunk *) { y_mem_chunk_reset(nullptr); }},
      {"y_mem_chunk_print", "mem_chunk != NULL",
       [](YMemChunk *) { y_mem_chunk_print(nullptr); }},
      {"y_allocator_new", "name != NULL",
       [](YMemChunk *) { EXPECT_EQ(y_allocator_new(nullptr, 1), nullptr); }},
      {"y_allocator_free", "allocator != NULL",
       [](YMemChunk *) { y_allocator_free(nullptr); }},
  };
  for (const auto &c : kChecks) {
    ytest::LogRecorder library;
    c.call(chunk);
    EXPECT_TRUE(
        ytest::OneCheckFailed(library, "ymem", c.function, c.expression))
        << c.function;
  }
  // The refused free of a null atom must not have put anything on the chunk's list.
  EXPECT_EQ(chunk->atom_free_list, nullptr);
  y_mem_chunk_destroy(chunk);
}

// ---- threads -------------------------------------------------------------

// Chunks made and destroyed by several threads at once keep the
// process-wide list whole.
TEST(MemChunkThreads, ConcurrentChunksKeepTheListWhole) {
  // Thread support has to be on before the first thread starts.
  ytest::enable_threads();
  constexpr int kThreads = 4;
  auto work = [](void *) -> void * {
    for (int i = 0; i < 200; ++i) {
      YMemChunk *chunk = y_mem_chunk_new("thread", 16, 256, Y_ALLOC_AND_FREE);
      // An area of 224 bytes holds 14 atoms of 16, so 40 atoms spread over three areas. Each chunk
      // belongs to one thread; what the threads share is the process-wide list and the chunk that
      // supplies tree nodes.
      std::vector<void *> atoms = allocate(chunk, 40);
      for (void *atom : atoms) y_mem_chunk_free(chunk, atom);
      y_mem_chunk_destroy(chunk);
    }
    return nullptr;
  };
  pthread_t threads[kThreads];
  for (pthread_t &thread : threads)
    ASSERT_EQ(pthread_create(&thread, nullptr, work, nullptr), 0);
  // The list is read only after all threads have ended, so no chunk of theirs is still alive to be
  // counted.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  ytest::LogRecorder library;
  y_mem_chunk_info();
  // A fatal check, because the next one reads the first message and needs it to exist.
  ASSERT_FALSE(library.messages().empty());
  // Only the tree's node chunk remains.
  EXPECT_EQ(library.messages()[0], "1 mem chunks");
}

}  // namespace
