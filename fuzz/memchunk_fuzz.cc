// Allocation and release sequences on two memory chunks of either kind,
// any atom and area size: atoms in use never overlap, lie inside an area of
// their chunk, keep what was written into them until freed, and the
// chunk's counts agree with the atoms handed out.
//
// Input: per chunk a kind byte, an atom size and an area size, then a
// stream of operations, each an opcode byte and its operands.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr size_t kMostLiveAtoms = 2000;
// Bytes a chunk may hold for the run: atoms in use, and for an
// allocate-only chunk every atom cut since its last reset.
constexpr unsigned long kMostBytesPerChunk = 4ul << 20;

// What the run knows of one atom in use: its chunk, size and fill byte.
// Atoms are multiples of 8 bytes, so the marks below never overlap.
struct Atom {
  unsigned int chunk;
  unsigned int size;
  uint8_t fill;
};
using Atoms = std::map<uintptr_t, Atom>;  // by address

struct Chunk {
  YMemChunk *chunk;
  unsigned int requested_atom_size;
  unsigned long cut_since_reset;  // atoms an allocate-only chunk handed out
  unsigned long live;             // atoms in use
};

char *atoms_of(YMemArea *area) { return reinterpret_cast<char *>(area + 1); }

bool is_allocate_and_free(const YMemChunk *chunk) {
  return chunk->kind == Y_ALLOC_AND_FREE;
}

// An atom's first and last words carry its fill: the first is where a free
// list would link, the last where a neighbour cut too long would reach.
constexpr unsigned int kMarkBytes = 8;

void mark(void *mem, const Atom &atom) {
  auto *bytes = static_cast<uint8_t *>(mem);
  std::memset(bytes, atom.fill, kMarkBytes);
  std::memset(bytes + atom.size - kMarkBytes, atom.fill, kMarkBytes);
}

void check_contents(uintptr_t address, const Atom &atom) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(address);
  for (unsigned int i = 0; i < kMarkBytes; ++i) {
    YFUZZ_CHECK(bytes[i] == atom.fill);
    YFUZZ_CHECK(bytes[atom.size - 1 - i] == atom.fill);
  }
}

// The area list and the counts of a chunk agree with the atoms in use.
void check_chunk(const Chunk &c) {
  const YMemChunk *chunk = c.chunk;
  int areas = 0;
  unsigned long allocated = 0;
  for (YMemArea *area = chunk->areas; area != nullptr; area = area->next) {
    ++areas;
    YFUZZ_CHECK(area->next == nullptr || area->next->prev == area);
    YFUZZ_CHECK(area->index <= chunk->area_size);
    YFUZZ_CHECK(area->free_bytes <= chunk->area_size);
    allocated += area->allocated;
  }
  YFUZZ_CHECK(areas == chunk->area_count);
  YFUZZ_CHECK(chunk->marked_area_count >= 0 &&
              chunk->marked_area_count <= chunk->area_count);
  YFUZZ_CHECK(allocated == (is_allocate_and_free(chunk) ? c.live : c.cut_since_reset));
}

bool inside(const YMemChunk *chunk, YMemArea *area, uintptr_t address) {
  const auto start = reinterpret_cast<uintptr_t>(atoms_of(area));
  return address >= start && address + chunk->atom_size <= start + chunk->area_size;
}

// A fresh atom lies in the current area; only a reused one needs the walk.
bool inside_an_area(const YMemChunk *chunk, uintptr_t address) {
  if (chunk->current_area != nullptr && inside(chunk, chunk->current_area, address))
    return true;
  for (YMemArea *area = chunk->areas; area != nullptr; area = area->next)
    if (inside(chunk, area, address)) return true;
  return false;
}

bool is_zero(const uint8_t *bytes, size_t size) {
  return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0;
}

void allocate(Chunk &c, unsigned int id, Atoms &atoms, bool zeroed, uint8_t fill) {
  YMemChunk *chunk = c.chunk;
  const unsigned long held = is_allocate_and_free(chunk) ? c.live : c.cut_since_reset;
  if (atoms.size() >= kMostLiveAtoms ||
      (held + 1) * chunk->atom_size > kMostBytesPerChunk)
    return;
  void *mem = zeroed ? y_mem_chunk_alloc0(chunk) : y_mem_chunk_alloc(chunk);
  YFUZZ_CHECK(mem != nullptr);
  const auto address = reinterpret_cast<uintptr_t>(mem);
  YFUZZ_CHECK(address % 8 == 0);
  YFUZZ_CHECK(inside_an_area(chunk, address));
  const unsigned int size = chunk->atom_size;
  YFUZZ_CHECK(size >= c.requested_atom_size && size % 8 == 0);
  // Neither neighbour in use may reach into the new atom.
  const auto next = atoms.lower_bound(address);
  YFUZZ_CHECK(next == atoms.end() || next->first >= address + size);
  if (next != atoms.begin()) {
    const auto previous = std::prev(next);
    YFUZZ_CHECK(previous->first + previous->second.size <= address);
  }
  if (zeroed) YFUZZ_CHECK(is_zero(static_cast<uint8_t *>(mem), size));
  const Atom atom{id, size, fill};
  mark(mem, atom);
  atoms.emplace(address, atom);
  c.cut_since_reset++;
  c.live++;
}

// The n-th atom in use of the chunk, by address order, or atoms.end().
Atoms::iterator nth_atom(Atoms &atoms, const Chunk &c, unsigned int id, unsigned int n) {
  if (c.live == 0) return atoms.end();
  n %= c.live;
  for (auto it = atoms.begin(); it != atoms.end(); ++it)
    if (it->second.chunk == id && n-- == 0) return it;
  return atoms.end();
}

void forget_atoms_of(Atoms &atoms, unsigned int id) {
  for (auto it = atoms.begin(); it != atoms.end();)
    it = it->second.chunk == id ? atoms.erase(it) : std::next(it);
}

void run_operation(yfuzz::Reader &in, Chunk (&chunks)[2], Atoms &atoms,
                   yfuzz::LogCounter &log) {
  const uint8_t op = in.byte();
  const unsigned int id = op >> 7;
  Chunk &c = chunks[id];
  switch (op % 8) {
    case 0:
    case 1:
    case 2: {  // allocate a few
      const unsigned int n = 1 + in.below(16);
      for (unsigned int i = 0; i < n; ++i)
        allocate(c, id, atoms, op % 8 == 2, static_cast<uint8_t>(op + i));
      break;
    }
    case 3:
    case 4: {  // free a few, chosen by position
      const unsigned int n = 1 + in.below(16);
      const unsigned int position = in.byte();
      for (unsigned int i = 0; i < n; ++i) {
        auto it = nth_atom(atoms, c, id, position * 7 + i);
        if (it == atoms.end()) break;
        check_contents(it->first, it->second);
        y_mem_chunk_free(c.chunk, reinterpret_cast<void *>(it->first));
        atoms.erase(it);
        c.live--;
      }
      break;
    }
    case 5:
      y_mem_chunk_clean(c.chunk);
      break;
    case 6:  // every atom handed out becomes invalid
      y_mem_chunk_reset(c.chunk);
      forget_atoms_of(atoms, id);
      c.cut_since_reset = 0;
      c.live = 0;
      YFUZZ_CHECK(c.chunk->area_count == 0 && c.chunk->areas == nullptr);
      break;
    default:
      log.clear();
      if (op & 0x40) {
        y_blow_chunks();
      } else if (op & 0x20) {
        // The count, then a line for each chunk of the process, ours among them.
        y_mem_chunk_info();
        YFUZZ_CHECK(log.count(Y_LOG_LEVEL_INFO) >= 3);
      } else {
        y_mem_chunk_print(c.chunk);
        YFUZZ_CHECK(log.count(Y_LOG_LEVEL_INFO) == 1);
      }
      for (const auto &[address, atom] : atoms) check_contents(address, atom);
      break;
  }
  check_chunk(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  yfuzz::LogCounter log;
  Chunk chunks[2];
  for (Chunk &c : chunks) {
    // Kinds 0 and 3 behave as allocate-only.
    const int kind = in.byte() % 4;
    const uint8_t shape = in.byte();
    // Mostly small atoms, sometimes beyond the largest area.
    const unsigned int atom_size =
        shape & 0x80 ? 1 + (in.byte() << 9 | in.byte()) : 1 + (shape & 0x7f) * 3;
    const unsigned int area_size = (in.byte() << 9) | (in.byte() << 1);
    c.chunk = y_mem_chunk_new("fuzz chunk", static_cast<int>(atom_size), area_size, kind);
    c.requested_atom_size = atom_size;
    c.cut_since_reset = 0;
    c.live = 0;
  }
  Atoms atoms;
  while (!in.empty()) run_operation(in, chunks, atoms, log);
  for (const auto &[address, atom] : atoms) check_contents(address, atom);
  for (Chunk &c : chunks) y_mem_chunk_destroy(c.chunk);
  YFUZZ_CHECK(log.count(Y_LOG_LEVEL_CRITICAL | Y_LOG_LEVEL_WARNING) == 0);
  return 0;
}
