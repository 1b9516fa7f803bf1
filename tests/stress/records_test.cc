// Memory chunks, arrays, string buffers and string chunks under eight
// threads at once. Chunks of both kinds are created and destroyed while
// others are in use (the process-wide chunk list, and the balanced tree that
// holds the areas of allocate-and-free chunks, are shared); array and string
// records come from shared record chunks. Every atom and record carries its
// thread's pattern, which a record handed out twice would lose.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

std::uint64_t stamp(int thread, unsigned int serial) {
  return (static_cast<std::uint64_t>(thread) << 32) | serial;
}

// The atom holds the stamp in its first word and the stamp's low byte in
// every byte after it.
void fill_atom(void *atom, int atom_size, std::uint64_t value) {
  std::memcpy(atom, &value, sizeof value);
  std::memset(static_cast<char *>(atom) + sizeof value,
              static_cast<int>(value & 0xff), atom_size - sizeof value);
}

bool atom_holds(const void *atom, int atom_size, std::uint64_t value) {
  std::uint64_t first;
  std::memcpy(&first, atom, sizeof first);
  if (first != value) return false;
  const auto *bytes = static_cast<const unsigned char *>(atom);
  for (int i = sizeof value; i < atom_size; ++i)
    if (bytes[i] != (value & 0xff)) return false;
  return true;
}

struct LiveChunk {
  YMemChunk *chunk;
  int atom_size;
  int kind;
  struct Atom {
    void *atom;
    std::uint64_t value;
  };
  std::vector<Atom> atoms;
};

// Each thread keeps two or three chunks alive and, round after round,
// allocates from them, frees atoms back (allocate-and-free chunks), cleans
// or resets one now and then, and destroys the oldest and makes a new one.
TEST(RecordStress, MemoryChunksComeAndGoWhileOthersAreInUse) {
  ytest::enable_threads();
  constexpr int kRounds = 1000;
  constexpr int kAtomsPerRound = 120;
  int broken[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14003, t);
    unsigned int serial = 0;
    std::vector<LiveChunk> live;
    const auto new_chunk = [&] {
      LiveChunk c;
      c.atom_size = 8 + static_cast<int>(random() % 120);
      c.kind = random() % 2 == 0 ? Y_ALLOC_ONLY : Y_ALLOC_AND_FREE;
      const unsigned int area_size = 64 + random() % 2048;
      c.chunk = y_mem_chunk_new("stress chunk", c.atom_size, area_size, c.kind);
      return c;
    };
    const auto all_hold = [&](const LiveChunk &c) {
      for (const LiveChunk::Atom &a : c.atoms)
        if (!atom_holds(a.atom, c.atom_size, a.value)) return false;
      return true;
    };
    for (int round = 0; round < kRounds; ++round) {
      while (live.size() < 3) live.push_back(new_chunk());
      LiveChunk &c = live[random() % live.size()];
      for (int i = 0; i < kAtomsPerRound; ++i) {
        void *atom = y_mem_chunk_alloc(c.chunk);
        const std::uint64_t value = stamp(t, serial++);
        fill_atom(atom, c.atom_size, value);
        c.atoms.push_back({atom, value});
      }
      if (c.kind == Y_ALLOC_AND_FREE) {
        for (size_t i = 0; i < c.atoms.size();) {
          if (random() % 3 != 0) {
            ++i;
            continue;
          }
          if (!atom_holds(c.atoms[i].atom, c.atom_size, c.atoms[i].value))
            ++broken[t];
          y_mem_chunk_free(c.chunk, c.atoms[i].atom);
          c.atoms[i] = c.atoms.back();
          c.atoms.pop_back();
        }
        if (random() % 4 == 0) y_mem_chunk_clean(c.chunk);
      }
      if (!all_hold(c)) ++broken[t];
      if (random() % 10 == 0) {
        y_mem_chunk_reset(c.chunk);
        c.atoms.clear();
      }
      if (random() % 3 == 0) {
        if (!all_hold(live.front())) ++broken[t];
        y_mem_chunk_destroy(live.front().chunk);
        live.erase(live.begin());
      }
    }
    for (LiveChunk &c : live) {
      if (!all_hold(c)) ++broken[t];
      y_mem_chunk_destroy(c.chunk);
    }
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "atoms of thread " << t;
}

// ---- arrays and string buffers -----------------------------------------

struct LiveRecords {
  YArray *array;
  std::vector<std::uint64_t> array_model;
  YPtrArray *pointers;
  std::vector<void *> pointers_model;
  YString *text;
  std::string text_model;
  // Texts of a string chunk (its blocks hang on a singly linked list, its
  // constants in a hash table), each beside its copy and what it must say.
  YStringChunk *chunk;
  std::vector<std::pair<const char *, std::string>> chunk_texts;
};

bool records_hold(const LiveRecords &r) {
  if (r.array->len != r.array_model.size()) return false;
  if (r.array->len != 0 &&
      std::memcmp(r.array->data, r.array_model.data(),
                  r.array->len * sizeof(std::uint64_t)) != 0)
    return false;
  if (std::vector<void *>(r.pointers->items, r.pointers->items + r.pointers->len) !=
      r.pointers_model)
    return false;
  for (const auto &[copy, text] : r.chunk_texts)
    if (copy != text) return false;
  return static_cast<size_t>(r.text->len) == r.text_model.size() &&
         r.text->text == r.text_model;
}

// Each thread keeps a few arrays, pointer arrays, string buffers and string
// chunks, edits them at random against standard containers, and frees and
// recreates them often, so that records are taken and given back all the
// time.
TEST(RecordStress, ArraysAndStringsKeepTheirContents) {
  ytest::enable_threads();
  constexpr int kOperations = 100000;
  constexpr int kRecords = 4;
  int broken[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14004, t);
    unsigned int serial = 0;
    const auto fresh = [] {
      return LiveRecords{y_array_new(FALSE, FALSE, sizeof(std::uint64_t)),
                         {},
                         y_ptr_array_new(),
                         {},
                         y_string_new(nullptr),
                         {},
                         y_string_chunk_new(64),
                         {}};
    };
    const auto release = [&](LiveRecords &r) {
      if (!records_hold(r)) ++broken[t];
      y_array_free(r.array, TRUE);
      y_ptr_array_free(r.pointers, TRUE);
      y_string_free(r.text, TRUE);
      y_string_chunk_free(r.chunk);
    };
    std::vector<LiveRecords> live;
    for (int i = 0; i < kRecords; ++i) live.push_back(fresh());
    for (int op = 0; op < kOperations; ++op) {
      LiveRecords &r = live[random() % kRecords];
      const std::uint64_t value = stamp(t, serial++);
      switch (random() % 9) {
        case 0:
          y_array_append_vals(r.array, &value, 1);
          r.array_model.push_back(value);
          break;
        case 1:
          y_array_prepend_vals(r.array, &value, 1);
          r.array_model.insert(r.array_model.begin(), value);
          break;
        case 2:
          if (!r.array_model.empty()) {
            const unsigned int index =
                static_cast<unsigned int>(random() % r.array_model.size());
            y_array_remove_index(r.array, index);
            r.array_model.erase(r.array_model.begin() + index);
          }
          break;
        case 3:
          y_ptr_array_add(r.pointers, reinterpret_cast<void *>(value));
          r.pointers_model.push_back(reinterpret_cast<void *>(value));
          break;
        case 4:
          if (!r.pointers_model.empty()) {
            const unsigned int index =
                static_cast<unsigned int>(random() % r.pointers_model.size());
            y_ptr_array_remove_index(r.pointers, index);
            r.pointers_model.erase(r.pointers_model.begin() + index);
          }
          break;
        case 5: {
          const std::string piece = std::to_string(value);
          y_string_append(r.text, piece.c_str());
          r.text_model += piece;
          break;
        }
        case 6:
          if (r.text_model.size() > 4) {
            y_string_erase(r.text, 1, 3);
            r.text_model.erase(1, 3);
          }
          break;
        case 7: {
          // Constants repeat, so that some share one copy.
          const std::string text = std::to_string(value % 50);
          const char *copy = random() % 2 == 0
                                 ? y_string_chunk_insert(r.chunk, text.c_str())
                                 : y_string_chunk_insert_const(r.chunk, text.c_str());
          r.chunk_texts.emplace_back(copy, text);
          break;
        }
        default:
          release(r);
          r = fresh();
          break;
      }
    }
    for (LiveRecords &r : live) release(r);
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(broken[t], 0) << "records of thread " << t;
}

}  // namespace
