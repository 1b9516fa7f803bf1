// String buffers that grow in powers of two, and string chunks that store
// many small strings in large blocks. The records of all string buffers
// come from one chunk guarded by the string-chunk lock.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ymem.hh"
#include "core/ypool.hh"

namespace {

constexpr char kModuleName[] = "ystring";

constexpr unsigned int kRecordAreaSize = 1024;
// The largest power of two an int field holds.
constexpr unsigned long kLargestBlock = 1ul << 30;

constinit yarvo::internal::RecordChunk<YString, 0,
                                      yarvo::internal::CacheSlot::kStrings>
    string_records("string mem chunk", kRecordAreaSize);

// The smallest power of two, from 1, that is at least size.
unsigned long power_of_two_at_least(unsigned long size) {
  unsigned long power = 1;
  while (power < size) power <<= 1;
  return power;
}

// Sizes and lengths are int fields: a block they cannot describe fails as
// an exhausted allocator would, with the same fatal message.
void refuse_large_realloc(unsigned long size) {
  if (size > kLargestBlock) yarvo::internal::report_reallocation_failure(size);
}

void refuse_large_alloc(unsigned long size) {
  if (size > kLargestBlock) yarvo::internal::report_allocation_failure(size);
}

// ---- string buffers -----------------------------------------------------

[[gnu::noinline]] void reallocate(YString *string, unsigned long n) {
  const unsigned long alloc =
      power_of_two_at_least(static_cast<unsigned long>(string->len) + n + 1);
  refuse_large_realloc(alloc);
  string->text = static_cast<char *>(y_realloc(string->text, alloc));
  string->alloc = static_cast<int>(alloc);
}

// Makes room for n more bytes behind the text and its NUL. The reallocation
// stays out of line so that the common case costs one comparison.
void grow(YString *string, unsigned long n) {
  if (static_cast<unsigned long>(string->len) + n >=
      static_cast<unsigned long>(string->alloc))
    reallocate(string, n);
}

bool points_into(const YString *string, const char *val) {
  const auto address = reinterpret_cast<std::uintptr_t>(val);
  const auto start = reinterpret_cast<std::uintptr_t>(string->text);
  return string->text != nullptr && address >= start &&
         address < start + static_cast<std::uintptr_t>(string->alloc);
}

// Inserts the n bytes at val at pos. A value inside the buffer is copied
// first, since growing may move the buffer and shifting the tail may move
// the value.
void insert_bytes(YString *string, int pos, const char *val, unsigned long n) {
  if (n == 0) return;
  char *copy = nullptr;
  if (points_into(string, val)) {
    copy = static_cast<char *>(y_malloc(n));
    std::memcpy(copy, val, n);
    val = copy;
  }
  grow(string, n);
  std::memmove(string->text + pos + n, string->text + pos,
               static_cast<unsigned long>(string->len - pos));
  std::memcpy(string->text + pos, val, n);
  string->len += static_cast<int>(n);
  string->text[string->len] = '\0';
  y_free(copy);
}

void insert_byte(YString *string, int pos, char c) {
  grow(string, 1);
  std::memmove(string->text + pos + 1, string->text + pos,
               static_cast<unsigned long>(string->len - pos));
  string->text[pos] = c;
  string->len += 1;
  string->text[string->len] = '\0';
}

[[gnu::noinline]] YString *append_byte_growing(YString *string, char c) {
  insert_byte(string, string->len, c);
  return string;
}

// ---- string chunks ------------------------------------------------------

void start_block(YStringChunk *chunk, unsigned long need) {
  unsigned long size = static_cast<unsigned long>(chunk->min_block_size);
  while (size < need) size <<= 1;
  refuse_large_alloc(size);
  chunk->blocks = y_slist_prepend(chunk->blocks, y_malloc(size));
  chunk->block_size = static_cast<int>(size);
  chunk->block_used = 0;
}

char *chunk_store(YStringChunk *chunk, const char *string) {
  const unsigned long need = std::strlen(string) + 1;
  if (static_cast<unsigned long>(chunk->block_used) + need >
      static_cast<unsigned long>(chunk->block_size))
    start_block(chunk, need);
  char *copy = static_cast<char *>(chunk->blocks->data) + chunk->block_used;
  std::memcpy(copy, string, need);
  chunk->block_used += static_cast<int>(need);
  return copy;
}

}  // namespace

// ---- public interface ---------------------------------------------------

extern "C" {

YString *y_string_sized_new(unsigned int dfl_size) {
  YString *string = string_records.take();
  string->text = nullptr;
  string->len = 0;
  string->alloc = 0;
  grow(string, dfl_size > 2 ? dfl_size : 2);
  string->text[0] = '\0';
  return string;
}

YString *y_string_new(const char *init) {
  YString *string = y_string_sized_new(2);
  if (init != nullptr) y_string_append(string, init);
  return string;
}

void y_string_free(YString *string, int free_segment) {
  Y_RETURN_IF_FAIL(string != NULL);
  if (free_segment) y_free(string->text);
  string_records.give(string);
}

YString *y_string_assign(YString *string, const char *rval) {
  // Truncating first would clear a value taken from the buffer itself.
  char *copy = string != nullptr && rval != nullptr && points_into(string, rval)
                   ? y_strdup(rval)
                   : nullptr;
  y_string_truncate(string, 0);
  y_string_append(string, copy != nullptr ? copy : rval);
  y_free(copy);
  return string;
}

YString *y_string_truncate(YString *string, unsigned int len) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  // Only shortens: a NUL beyond the text could lie beyond the buffer.
  if (len < static_cast<unsigned int>(string->len)) {
    string->len = static_cast<int>(len);
    string->text[len] = '\0';
  }
  return string;
}

YString *y_string_append(YString *string, const char *val) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(val != NULL, string);
  insert_bytes(string, string->len, val, std::strlen(val));
  return string;
}

// The header's inline fast path of the same name calls this one for a NULL
// or full buffer; the parentheses keep its macro from expanding here.
YString *(y_string_append_c)(YString *string, char c) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  // A full buffer takes the out-of-line path, so this one needs no frame.
  // The length read as unsigned indexes without a sign extension.
  const auto len = static_cast<unsigned int>(string->len);
  if (len + 1 >= static_cast<unsigned int>(string->alloc))
    return append_byte_growing(string, c);
  char *text = string->text;
  text[len] = c;
  text[len + 1] = '\0';
  string->len = static_cast<int>(len + 1);
  return string;
}

YString *y_string_prepend(YString *string, const char *val) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(val != NULL, string);
  insert_bytes(string, 0, val, std::strlen(val));
  return string;
}

YString *y_string_prepend_c(YString *string, char c) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  insert_byte(string, 0, c);
  return string;
}

YString *y_string_insert(YString *string, int pos, const char *val) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(val != NULL, string);
  Y_RETURN_VAL_IF_FAIL(pos >= 0, string);
  Y_RETURN_VAL_IF_FAIL(pos <= string->len, string);
  insert_bytes(string, pos, val, std::strlen(val));
  return string;
}

YString *y_string_insert_c(YString *string, int pos, char c) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(pos >= 0, string);
  Y_RETURN_VAL_IF_FAIL(pos <= string->len, string);
  insert_byte(string, pos, c);
  return string;
}

YString *y_string_erase(YString *string, int pos, int len) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(len >= 0, string);
  Y_RETURN_VAL_IF_FAIL(pos >= 0, string);
  Y_RETURN_VAL_IF_FAIL(pos <= string->len, string);
  // pos + len could overflow; with 0 <= pos <= string->len this cannot.
  Y_RETURN_VAL_IF_FAIL_AS(len <= string->len - pos, "pos + len <= string->len",
                          string);
  const int end = pos + len;
  if (end < string->len)
    std::memmove(string->text + pos, string->text + end,
                 static_cast<unsigned long>(string->len - end));
  string->len -= len;
  string->text[string->len] = '\0';
  return string;
}

YString *y_string_down(YString *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  for (int i = 0; i < string->len; ++i)
    if (std::isupper(static_cast<unsigned char>(string->text[i])))
      string->text[i] = static_cast<char>(string->text[i] + 32);
  return string;
}

YString *y_string_up(YString *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  for (int i = 0; i < string->len; ++i)
    if (std::islower(static_cast<unsigned char>(string->text[i])))
      string->text[i] = static_cast<char>(string->text[i] - 32);
  return string;
}

// Both format before touching the buffer, so arguments may point into it.
void y_string_sprintf(YString *string, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = y_strdup_vprintf(format, args);
  va_end(args);
  y_string_truncate(string, 0);
  y_string_append(string, text);
  y_free(text);
}

void y_string_sprintfa(YString *string, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = y_strdup_vprintf(format, args);
  va_end(args);
  y_string_append(string, text);
  y_free(text);
}

YStringChunk *y_string_chunk_new(int size) {
  auto *chunk = static_cast<YStringChunk *>(y_malloc(sizeof(YStringChunk)));
  const unsigned long block_size =
      power_of_two_at_least(size > 0 ? static_cast<unsigned long>(size) : 1);
  refuse_large_alloc(block_size);
  const int min_block_size = static_cast<int>(block_size);
  chunk->constant_table = nullptr;
  chunk->blocks = nullptr;
  chunk->block_used = min_block_size;
  chunk->block_size = min_block_size;
  chunk->min_block_size = min_block_size;
  return chunk;
}

void y_string_chunk_free(YStringChunk *chunk) {
  Y_RETURN_IF_FAIL(chunk != NULL);
  for (YSList *block = chunk->blocks; block != nullptr; block = block->next)
    y_free(block->data);
  y_slist_free(chunk->blocks);
  if (chunk->constant_table != nullptr)
    y_hash_table_destroy(chunk->constant_table);
  y_free(chunk);
}

char *y_string_chunk_insert(YStringChunk *chunk, const char *string) {
  Y_RETURN_VAL_IF_FAIL(chunk != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  return chunk_store(chunk, string);
}

char *y_string_chunk_insert_const(YStringChunk *chunk, const char *string) {
  Y_RETURN_VAL_IF_FAIL(chunk != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  if (chunk->constant_table == nullptr)
    chunk->constant_table = y_hash_table_new(y_str_hash, y_str_equal);
  auto *copy =
      static_cast<char *>(y_hash_table_lookup(chunk->constant_table, string));
  if (copy == nullptr) {
    copy = chunk_store(chunk, string);
    y_hash_table_insert(chunk->constant_table, copy, copy);
  }
  return copy;
}

}  // extern "C"
