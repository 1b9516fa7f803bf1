// Sequences of edits on a string buffer, checked after each step against a
// std::string: the text and its length, the NUL behind it, the storage
// size the growth rule gives, and the checks of bad positions and lengths.
// Values come from the input or from the buffer itself, at any offset. A
// string chunk takes texts and copies of its own copies alongside: every
// copy keeps its text to the end, constant insertion hands out one copy
// per text, and the blocks follow the size rule.
//
// Input: a byte for the buffer's first size and one for the chunk's block
// size, then a stream of operations, each an opcode byte and its operands;
// texts are NUL-terminated.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr size_t kLongestText = 1 << 16;

unsigned long power_of_two_at_least(unsigned long size) {
  unsigned long power = 1;
  while (power < size) power <<= 1;
  return power;
}

// ---- string buffers -----------------------------------------------------

struct Buffer {
  YString *string = nullptr;
  std::string model;
  unsigned long alloc = 0;  // what the growth rule gives

  // Room for n more bytes: the smallest power of two that holds them and
  // the NUL, once the text would fill the storage.
  void grow(unsigned long n) {
    if (model.size() + n >= alloc) alloc = power_of_two_at_least(model.size() + n + 1);
  }
  void make(yfuzz::Reader &in) {
    if (in.byte() & 1) {
      const std::string init = in.text();
      string = y_string_new(init.c_str());
      model.clear();
      alloc = 4;
      grow(init.size());
      model = init;
    } else {
      const unsigned int size = in.wide_below(1 << 12);
      string = y_string_sized_new(size);
      model.clear();
      alloc = power_of_two_at_least((size > 2 ? size : 2) + 1);
    }
  }
};

void check_buffer(const Buffer &b) {
  const YString *s = b.string;
  YFUZZ_CHECK(s->len >= 0 && static_cast<size_t>(s->len) == b.model.size());
  YFUZZ_CHECK(std::memcmp(s->text, b.model.data(), b.model.size()) == 0);
  YFUZZ_CHECK(s->text[s->len] == '\0');
  YFUZZ_CHECK(s->alloc > s->len && static_cast<unsigned long>(s->alloc) == b.alloc);
}

// A value from the input, or the text of the buffer itself from an offset
// (up to its first NUL, as the edits read it).
struct Value {
  const char *pointer;
  std::string text;
};

Value take_value(yfuzz::Reader &in, const Buffer &b, std::string &storage) {
  if (in.byte() & 1) {
    const size_t offset = in.wide_below(static_cast<unsigned int>(b.model.size()) + 1);
    const char *pointer = b.string->text + offset;
    return {pointer, std::string(b.model.c_str() + offset)};
  }
  storage = in.text();
  return {storage.c_str(), storage};
}

// A position: valid, one past the end, or negative.
int take_position(yfuzz::Reader &in, const Buffer &b) {
  return static_cast<int>(in.wide_below(static_cast<unsigned int>(b.model.size()) + 3)) - 1;
}

bool fits(const Buffer &b, size_t more) { return b.model.size() + more <= kLongestText; }

// The formatted text as snprintf gives it, cut at its first NUL as
// appending reads it.
std::string formatted(const char *format, ...) Y_PRINTF(1, 2);
std::string formatted(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, again);
  va_end(again);
  return std::string(out.c_str());
}

void format_into(yfuzz::Reader &in, Buffer &b, bool append) {
  std::string storage;
  const Value value = take_value(in, b, storage);
  const int number = static_cast<int>(in.word());
  const int precision = static_cast<int>(in.below(40)) - 4;
  const char c = static_cast<char>(in.byte());
  std::string expected;
  switch (in.below(4)) {
    case 0:
      expected = formatted("%s", value.text.c_str());
      if (!fits(b, expected.size())) return;
      if (append)
        y_string_sprintfa(b.string, "%s", value.pointer);
      else
        y_string_sprintf(b.string, "%s", value.pointer);
      break;
    case 1:
      expected = formatted("[%.*s|%d]", precision, value.text.c_str(), number);
      if (!fits(b, expected.size())) return;
      if (append)
        y_string_sprintfa(b.string, "[%.*s|%d]", precision, value.pointer, number);
      else
        y_string_sprintf(b.string, "[%.*s|%d]", precision, value.pointer, number);
      break;
    case 2:
      expected = formatted("%c%-9s%x", c, value.text.c_str(), number);
      if (!fits(b, expected.size())) return;
      if (append)
        y_string_sprintfa(b.string, "%c%-9s%x", c, value.pointer, number);
      else
        y_string_sprintf(b.string, "%c%-9s%x", c, value.pointer, number);
      break;
    default:
      expected = formatted("%s%s", value.text.c_str(), value.text.c_str());
      if (!fits(b, expected.size())) return;
      if (append)
        y_string_sprintfa(b.string, "%s%s", value.pointer, value.pointer);
      else
        y_string_sprintf(b.string, "%s%s", value.pointer, value.pointer);
      break;
  }
  if (!append) b.model.clear();
  b.grow(expected.size());
  b.model += expected;
}

void erase(yfuzz::Reader &in, Buffer &b, yfuzz::LogCounter &log) {
  const int length = static_cast<int>(b.model.size());
  const int pos = take_position(in, b);
  int len;
  switch (in.below(4)) {
    case 0:
      len = pos >= 0 && pos <= length ? length - pos : 0;  // the whole tail
      break;
    case 1:
      len = -1;
      break;
    case 2:
      len = INT_MAX;  // pos + len would overflow
      break;
    default:
      len = static_cast<int>(in.wide_below(static_cast<unsigned int>(length) + 2));
      break;
  }
  y_string_erase(b.string, pos, len);
  if (len < 0) {
    YFUZZ_CHECK(log.one_check("len >= 0"));
  } else if (pos < 0) {
    YFUZZ_CHECK(log.one_check("pos >= 0"));
  } else if (pos > length) {
    YFUZZ_CHECK(log.one_check("pos <= string->len"));
  } else if (static_cast<long>(pos) + len > length) {
    YFUZZ_CHECK(log.one_check("pos + len <= string->len"));
  } else {
    b.model.erase(static_cast<size_t>(pos), static_cast<size_t>(len));
  }
  log.clear();
}

void change_case(Buffer &b, bool up) {
  if (up) {
    y_string_up(b.string);
    for (char &c : b.model)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  } else {
    y_string_down(b.string);
    for (char &c : b.model)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

// The checks of a missing buffer or value; nothing changes.
void missing_arguments(yfuzz::Reader &in, Buffer &b, yfuzz::LogCounter &log) {
  switch (in.below(4)) {
    case 0:
      YFUZZ_CHECK(y_string_append(nullptr, "x") == nullptr);
      YFUZZ_CHECK(log.one_check("string != NULL"));
      break;
    case 1:
      YFUZZ_CHECK(y_string_prepend(b.string, nullptr) == b.string);
      YFUZZ_CHECK(log.one_check("val != NULL"));
      break;
    case 2:
      YFUZZ_CHECK(y_string_insert(b.string, 0, nullptr) == b.string);
      YFUZZ_CHECK(log.one_check("val != NULL"));
      break;
    default:
      YFUZZ_CHECK(y_string_truncate(nullptr, 0) == nullptr);
      YFUZZ_CHECK(log.one_check("string != NULL"));
      break;
  }
  log.clear();
}

void run_buffer(yfuzz::Reader &in, Buffer &b, uint8_t op) {
  yfuzz::LogCounter log;
  std::string storage;
  switch (op % 12) {
    case 0:
    case 1: {  // append or prepend
      const Value value = take_value(in, b, storage);
      if (!fits(b, value.text.size())) break;
      if (op % 12 == 0) {
        YFUZZ_CHECK(y_string_append(b.string, value.pointer) == b.string);
        b.grow(value.text.size());
        b.model += value.text;
      } else {
        YFUZZ_CHECK(y_string_prepend(b.string, value.pointer) == b.string);
        b.grow(value.text.size());
        b.model.insert(0, value.text);
      }
      break;
    }
    case 2: {
      const int pos = take_position(in, b);
      const Value value = take_value(in, b, storage);
      if (!fits(b, value.text.size())) break;
      YFUZZ_CHECK(y_string_insert(b.string, pos, value.pointer) == b.string);
      if (pos < 0) {
        YFUZZ_CHECK(log.one_check("pos >= 0"));
      } else if (static_cast<size_t>(pos) > b.model.size()) {
        YFUZZ_CHECK(log.one_check("pos <= string->len"));
      } else {
        b.grow(value.text.size());
        b.model.insert(static_cast<size_t>(pos), value.text);
      }
      log.clear();
      break;
    }
    case 3: {  // one byte, NUL included, at the end, the front or a position
      const char c = static_cast<char>(in.byte());
      const unsigned int where = in.below(3);
      const int pos = take_position(in, b);
      if (!fits(b, 1)) break;
      if (where == 0) {
        YFUZZ_CHECK(y_string_append_c(b.string, c) == b.string);
        b.grow(1);
        b.model += c;
      } else if (where == 1) {
        YFUZZ_CHECK(y_string_prepend_c(b.string, c) == b.string);
        b.grow(1);
        b.model.insert(b.model.begin(), c);
      } else {
        YFUZZ_CHECK(y_string_insert_c(b.string, pos, c) == b.string);
        if (pos < 0) {
          YFUZZ_CHECK(log.one_check("pos >= 0"));
        } else if (static_cast<size_t>(pos) > b.model.size()) {
          YFUZZ_CHECK(log.one_check("pos <= string->len"));
        } else {
          b.grow(1);
          b.model.insert(b.model.begin() + pos, c);
        }
        log.clear();
      }
      break;
    }
    case 4:
      erase(in, b, log);
      break;
    case 5: {  // shorter, the same, longer or far beyond: never lengthens
      const unsigned int len = (op & 0x80) ? UINT_MAX - in.below(4)
                                           : in.wide_below(static_cast<unsigned int>(b.model.size()) + 4);
      YFUZZ_CHECK(y_string_truncate(b.string, len) == b.string);
      if (len < b.model.size()) b.model.resize(len);
      break;
    }
    case 6: {
      const Value value = take_value(in, b, storage);
      if (value.text.size() > kLongestText) break;
      YFUZZ_CHECK(y_string_assign(b.string, value.pointer) == b.string);
      b.model.clear();
      b.grow(value.text.size());
      b.model = value.text;
      break;
    }
    case 7:
      change_case(b, op & 0x80);
      break;
    case 8:
      format_into(in, b, op & 0x80);
      break;
    case 9: {  // hand the text over, and start a new buffer
      char *text = b.string->text;
      y_string_free(b.string, FALSE);
      YFUZZ_CHECK(std::memcmp(text, b.model.c_str(), b.model.size() + 1) == 0);
      y_free(text);
      b.make(in);
      break;
    }
    case 10:
      missing_arguments(in, b, log);
      break;
    default:
      y_string_free(b.string, TRUE);
      b.make(in);
      break;
  }
  YFUZZ_CHECK(log.total() == 0);
  check_buffer(b);
}

// ---- string chunks ------------------------------------------------------

struct Copy {
  const char *pointer;
  std::string text;
};

struct Chunk {
  YStringChunk *chunk = nullptr;
  std::vector<Copy> copies;
  std::unordered_map<std::string, const char *> constants;
  // What the block rule gives.
  unsigned long min_block_size = 0, block_size = 0, block_used = 0;

  void store(const std::string &text) {
    const unsigned long need = text.size() + 1;
    if (block_used + need > block_size) {
      block_size = min_block_size;
      while (block_size < need) block_size <<= 1;
      block_used = 0;
    }
    block_used += need;
  }
};

void check_chunk(const Chunk &c) {
  const YStringChunk *chunk = c.chunk;
  YFUZZ_CHECK(static_cast<unsigned long>(chunk->min_block_size) == c.min_block_size);
  YFUZZ_CHECK(static_cast<unsigned long>(chunk->block_size) == c.block_size);
  YFUZZ_CHECK(static_cast<unsigned long>(chunk->block_used) == c.block_used);
}

void check_copies(const Chunk &c) {
  for (const Copy &copy : c.copies)
    YFUZZ_CHECK(std::strcmp(copy.pointer, copy.text.c_str()) == 0);
}

// A text from the input, or from a copy the chunk holds, at an offset.
std::string chunk_text(yfuzz::Reader &in, const Chunk &c, const char **pointer,
                       std::string &storage) {
  if ((in.byte() & 1) && !c.copies.empty()) {
    const Copy &copy = c.copies[in.wide_below(static_cast<unsigned int>(c.copies.size()))];
    const size_t offset = in.below(static_cast<unsigned int>(copy.text.size()) + 1);
    *pointer = copy.pointer + offset;
    return copy.text.substr(offset);
  }
  storage = in.text();
  *pointer = storage.c_str();
  return storage;
}

void run_chunk(yfuzz::Reader &in, Chunk &c, uint8_t op) {
  std::string storage;
  const char *pointer;
  const std::string text = chunk_text(in, c, &pointer, storage);
  const char *copy;
  if (op & 0x80) {  // constant: one copy per text
    const auto known = c.constants.find(text);
    copy = y_string_chunk_insert_const(c.chunk, pointer);
    if (known != c.constants.end()) {
      YFUZZ_CHECK(copy == known->second);
    } else {
      c.store(text);
      for (const Copy &other : c.copies) YFUZZ_CHECK(other.pointer != copy);
      c.constants.emplace(text, copy);
      c.copies.push_back({copy, text});
    }
  } else {  // plain: a new copy every time, unknown to the constants
    copy = y_string_chunk_insert(c.chunk, pointer);
    c.store(text);
    for (const Copy &other : c.copies) YFUZZ_CHECK(other.pointer != copy);
    c.copies.push_back({copy, text});
  }
  YFUZZ_CHECK(std::strcmp(copy, text.c_str()) == 0);
  check_chunk(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  Buffer b;
  b.make(in);
  Chunk c;
  // Any size, zero and negative ones included.
  const int block = static_cast<int>(in.wide_below(1 << 12)) - 8;
  c.chunk = y_string_chunk_new(block);
  c.min_block_size = c.block_size = c.block_used =
      power_of_two_at_least(block > 0 ? static_cast<unsigned long>(block) : 1);
  check_chunk(c);
  while (!in.empty()) {
    const uint8_t op = in.byte();
    if ((op & 0x70) == 0x70)
      run_chunk(in, c, op);
    else
      run_buffer(in, b, op);
  }
  check_copies(c);
  y_string_chunk_free(c.chunk);
  y_string_free(b.string, TRUE);
  return 0;
}
