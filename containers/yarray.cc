// Growable arrays of fixed-size elements, of bytes and of pointers. Records
// come from two memory chunks, each guarded by its own chunk lock; storage
// comes from y_realloc() and grows in powers of two.
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ymem.hh"
#include "core/ypool.hh"

namespace {

constexpr char kModuleName[] = "yarray";

constexpr unsigned int kRecordAreaSize = 1024;
constexpr std::uint64_t kSmallestAlloc = 16;
// Storage stays below 2^31 bytes (slots): the 32-bit alloc fields and the
// doubling must neither wrap nor loop.
constexpr std::uint64_t kLargestAlloc = std::uint64_t{1} << 30;

// Each record kind has its own chunk and lock.
using yarvo::internal::CacheSlot;
using yarvo::internal::RecordChunk;
constinit RecordChunk<YArray, 0, CacheSlot::kArrays> array_records(
    "array mem chunk", kRecordAreaSize);
constinit RecordChunk<YPtrArray, 0, CacheSlot::kPtrArrays> ptr_array_records(
    "array mem chunk", kRecordAreaSize);

// ---- growth ------------------------------------------------------------

// A first growth of a pointer array allocates; every other one resizes.
enum class Request { kAllocate, kReallocate };

// A growth beyond kLargestAlloc is reported as the allocator reports a
// request it cannot meet: fatally, with the bytes the elements need.
[[noreturn]] void growth_too_large(Request request, std::uint64_t bytes) {
  if (request == Request::kAllocate)
    yarvo::internal::report_allocation_failure(static_cast<unsigned long>(bytes));
  else
    yarvo::internal::report_reallocation_failure(
        static_cast<unsigned long>(bytes));
  Y_NOT_REACHED();
}

// The smallest power of two of at least 16 that holds needed units.
std::uint64_t grown_alloc(std::uint64_t needed) {
  return std::bit_ceil(needed < kSmallestAlloc ? kSmallestAlloc : needed);
}

// memcpy and memmove must not see the NULL storage of an empty array.
void copy_bytes(void *to, const void *from, std::uint64_t bytes) {
  if (bytes != 0) std::memcpy(to, from, bytes);
}

void move_bytes(void *to, const void *from, std::uint64_t bytes) {
  if (bytes != 0) std::memmove(to, from, bytes);
}

// Arrays of empty elements never get storage, hence the test of bytes.
void zero_bytes(void *to, std::uint64_t bytes) {
  if (bytes != 0) std::memset(to, 0, bytes);
}

// Byte offset of element index.
std::uint64_t offset(const YArray *array, std::uint64_t index) {
  return index * array->element_size;
}

// Makes room for n more elements (and the terminating one).
void grow_array(YArray *array, unsigned int n) {
  const std::uint64_t elements =
      std::uint64_t{array->len} + n + (array->zero_terminated ? 1 : 0);
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(elements, std::uint64_t{array->element_size},
                             &needed))
    growth_too_large(Request::kReallocate, UINT64_MAX);
  if (needed <= array->alloc) return;
  if (needed > kLargestAlloc) growth_too_large(Request::kReallocate, needed);
  const std::uint64_t alloc = grown_alloc(needed);
  array->data = static_cast<char *>(y_realloc(array->data, alloc));
  if (array->zero_terminated || array->clear)
    std::memset(array->data + array->alloc, 0, alloc - array->alloc);
  array->alloc = static_cast<unsigned int>(alloc);
}

void grow_ptr_array(YPtrArray *array, std::uint64_t n) {
  const std::uint64_t needed = std::uint64_t{array->len} + n;
  if (needed <= array->alloc) return;
  if (needed > kLargestAlloc)
    growth_too_large(
        array->items == nullptr ? Request::kAllocate : Request::kReallocate,
        needed * sizeof(void *));
  const std::uint64_t alloc = grown_alloc(needed);
  const std::uint64_t bytes = alloc * sizeof(void *);
  if (array->items == nullptr) {
    array->items = static_cast<void **>(y_malloc0(bytes));
  } else {
    array->items = static_cast<void **>(y_realloc(array->items, bytes));
    for (std::uint64_t i = array->alloc; i < alloc; ++i)
      array->items[i] = nullptr;
  }
  array->alloc = static_cast<unsigned int>(alloc);
}

// Zeroes the slot that was last before a removal of a terminated array.
void clear_vacated(YArray *array) {
  if (array->zero_terminated)
    zero_bytes(array->data + offset(array, array->len), array->element_size);
}

// Shrinking an array that keeps zeros past its end (a terminated or a
// clearing one) zeroes the elements it drops, so that the terminator and a
// later growth within the storage find zeros.
void clear_beyond(YArray *array, unsigned int length) {
  if (array->zero_terminated || array->clear)
    zero_bytes(array->data + offset(array, length),
               offset(array, array->len - length));
}

YArray *as_array(YByteArray *array) {
  return reinterpret_cast<YArray *>(array);
}
YByteArray *as_byte_array(YArray *array) {
  return reinterpret_cast<YByteArray *>(array);
}

// ---- pointer-array removal ----------------------------------------------

void *take_ordered(YPtrArray *array, unsigned int index) {
  void *removed = array->items[index];
  move_bytes(array->items + index, array->items + index + 1,
             std::uint64_t{array->len - index - 1} * sizeof(void *));
  array->len -= 1;
  array->items[array->len] = nullptr;
  return removed;
}

void *take_fast(YPtrArray *array, unsigned int index) {
  void *removed = array->items[index];
  array->len -= 1;
  array->items[index] = array->items[array->len];
  array->items[array->len] = nullptr;
  return removed;
}

// Unused slots hold NULL, so that a later growth within the vector adds
// NULL slots, as a growth beyond it does.
void clear_dropped_slots(YPtrArray *array, unsigned int length) {
  for (unsigned int i = length; i < array->len; ++i) array->items[i] = nullptr;
}

// Slot index of the first pointer equal to data, or -1.
long find_pointer(const YPtrArray *array, const void *data) {
  for (unsigned int i = 0; i < array->len; ++i)
    if (array->items[i] == data) return i;
  return -1;
}

}  // namespace

extern "C" {

// ---- YArray --------------------------------------------------------------

YArray *y_array_new(int zero_terminated, int clear, unsigned int element_size) {
  YArray *array = array_records.take();
  array->data = nullptr;
  array->len = 0;
  array->alloc = 0;
  array->element_size = element_size;
  array->zero_terminated = zero_terminated ? 1 : 0;
  array->clear = clear ? 1 : 0;
  return array;
}

void y_array_free(YArray *array, int free_segment) {
  if (free_segment) y_free(array->data);
  array_records.give(array);
}

YArray *y_array_append_vals(YArray *array, const void *values, unsigned int n) {
  grow_array(array, n);
  copy_bytes(array->data + offset(array, array->len), values, offset(array, n));
  array->len += n;
  return array;
}

YArray *y_array_prepend_vals(YArray *array, const void *values,
                             unsigned int n) {
  grow_array(array, n);
  move_bytes(array->data + offset(array, n), array->data,
             offset(array, array->len));
  copy_bytes(array->data, values, offset(array, n));
  array->len += n;
  return array;
}

YArray *y_array_insert_vals(YArray *array, unsigned int index,
                            const void *values, unsigned int n) {
  Y_RETURN_VAL_IF_FAIL(index <= array->len, nullptr);
  grow_array(array, n);
  move_bytes(array->data + offset(array, std::uint64_t{index} + n),
             array->data + offset(array, index),
             offset(array, array->len - index));
  copy_bytes(array->data + offset(array, index), values, offset(array, n));
  array->len += n;
  return array;
}

YArray *y_array_set_size(YArray *array, unsigned int length) {
  if (length > array->len)
    grow_array(array, length - array->len);
  else if (length < array->len)
    clear_beyond(array, length);
  array->len = length;
  return array;
}

YArray *y_array_remove_index(YArray *array, unsigned int index) {
  Y_RETURN_VAL_IF_FAIL(array, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(index < array->len,
                          "index >= 0 && index < array->len", nullptr);
  move_bytes(array->data + offset(array, index),
             array->data + offset(array, std::uint64_t{index} + 1),
             offset(array, array->len - index - 1));
  array->len -= 1;
  clear_vacated(array);
  return array;
}

YArray *y_array_remove_index_fast(YArray *array, unsigned int index) {
  Y_RETURN_VAL_IF_FAIL(array, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(index < array->len,
                          "index >= 0 && index < array->len", nullptr);
  array->len -= 1;
  if (index != array->len)
    copy_bytes(array->data + offset(array, index),
               array->data + offset(array, array->len), array->element_size);
  clear_vacated(array);
  return array;
}

// ---- YByteArray ------------------------------------------------------------

YByteArray *y_byte_array_new(void) {
  return as_byte_array(y_array_new(FALSE, FALSE, 1));
}

void y_byte_array_free(YByteArray *array, int free_segment) {
  y_array_free(as_array(array), free_segment);
}

YByteArray *y_byte_array_append(YByteArray *array, const void *bytes,
                                unsigned int n) {
  return as_byte_array(y_array_append_vals(as_array(array), bytes, n));
}

YByteArray *y_byte_array_prepend(YByteArray *array, const void *bytes,
                                 unsigned int n) {
  return as_byte_array(y_array_prepend_vals(as_array(array), bytes, n));
}

YByteArray *y_byte_array_set_size(YByteArray *array, unsigned int length) {
  return as_byte_array(y_array_set_size(as_array(array), length));
}

YByteArray *y_byte_array_remove_index(YByteArray *array, unsigned int index) {
  return as_byte_array(y_array_remove_index(as_array(array), index));
}

YByteArray *y_byte_array_remove_index_fast(YByteArray *array,
                                           unsigned int index) {
  return as_byte_array(y_array_remove_index_fast(as_array(array), index));
}

// ---- YPtrArray -------------------------------------------------------------

YPtrArray *y_ptr_array_new(void) {
  YPtrArray *array = ptr_array_records.take();
  array->items = nullptr;
  array->len = 0;
  array->alloc = 0;
  return array;
}

void y_ptr_array_free(YPtrArray *array, int free_segment) {
  Y_RETURN_IF_FAIL(array);
  if (free_segment) y_free(array->items);
  ptr_array_records.give(array);
}

void y_ptr_array_set_size(YPtrArray *array, int length) {
  Y_RETURN_IF_FAIL(array);
  Y_RETURN_IF_FAIL(length >= 0);
  const auto wanted = static_cast<unsigned int>(length);
  if (wanted > array->len)
    grow_ptr_array(array, wanted - array->len);
  else
    clear_dropped_slots(array, wanted);
  array->len = wanted;
}

void y_ptr_array_add(YPtrArray *array, void *data) {
  Y_RETURN_IF_FAIL(array);
  grow_ptr_array(array, 1);
  array->items[array->len] = data;
  array->len += 1;
}

void *y_ptr_array_remove_index(YPtrArray *array, unsigned int index) {
  Y_RETURN_VAL_IF_FAIL(array, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(index < array->len,
                          "index >= 0 && index < array->len", nullptr);
  return take_ordered(array, index);
}

void *y_ptr_array_remove_index_fast(YPtrArray *array, unsigned int index) {
  Y_RETURN_VAL_IF_FAIL(array, nullptr);
  Y_RETURN_VAL_IF_FAIL_AS(index < array->len,
                          "index >= 0 && index < array->len", nullptr);
  return take_fast(array, index);
}

int y_ptr_array_remove(YPtrArray *array, void *data) {
  Y_RETURN_VAL_IF_FAIL(array, FALSE);
  const long index = find_pointer(array, data);
  if (index < 0) return FALSE;
  take_ordered(array, static_cast<unsigned int>(index));
  return TRUE;
}

int y_ptr_array_remove_fast(YPtrArray *array, void *data) {
  Y_RETURN_VAL_IF_FAIL(array, FALSE);
  const long index = find_pointer(array, data);
  if (index < 0) return FALSE;
  take_fast(array, static_cast<unsigned int>(index));
  return TRUE;
}

}  // extern "C"
