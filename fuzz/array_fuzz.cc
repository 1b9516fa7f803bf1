// Sequences of edits on element arrays (every element size, terminated or
// clearing or neither), byte arrays and pointer arrays, checked after each
// step against a model (the element bytes in a std::string, the pointers
// in a std::vector): contents, length, the zero element of a terminated
// array, NULL in every unused pointer slot, power-of-two storage, and the
// checks of bad indexes.
//
// Input: a byte choosing the kind and its flags, for an element array its
// element size, then a stream of operations, each an opcode byte and its
// operands.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr unsigned int kMostElements = 4096;
constexpr unsigned int kMostAtOnce = 40;

// Storage is absent until the first growth (a new terminated array has no
// room for its zero element yet), then a power of two of at least 16 that
// holds the elements and the terminator.
bool is_valid_alloc(std::uint64_t alloc, std::uint64_t elements,
                    std::uint64_t terminator) {
  if (alloc == 0) return elements == 0;
  return alloc >= 16 && std::has_single_bit(alloc) && alloc >= elements + terminator;
}

// ---- element and byte arrays -------------------------------------------

// The model holds the elements' bytes end to end, and their number (which
// alone tells the elements of a zero-size array apart).
struct ElementArray {
  YArray *array;
  bool bytes_api;  // through the y_byte_array_ names
  unsigned int size;
  bool zero_terminated;
  bool clear;
  unsigned int count;
  std::string model;
};

YByteArray *as_bytes(YArray *array) { return reinterpret_cast<YByteArray *>(array); }
YArray *as_elements(YByteArray *array) { return reinterpret_cast<YArray *>(array); }

void check_elements(const ElementArray &a) {
  const YArray *array = a.array;
  YFUZZ_CHECK(array->len == a.count);
  const std::uint64_t bytes = std::uint64_t{a.count} * a.size;
  YFUZZ_CHECK(bytes == a.model.size());
  if (bytes != 0) YFUZZ_CHECK(std::memcmp(array->data, a.model.data(), bytes) == 0);
  YFUZZ_CHECK(is_valid_alloc(array->alloc, bytes, a.zero_terminated ? a.size : 0));
  if (a.zero_terminated && array->data != nullptr)
    for (unsigned int i = 0; i < a.size; ++i) YFUZZ_CHECK(array->data[bytes + i] == 0);
}

void add_values(ElementArray &a, bool at_front, const std::string &values,
                unsigned int n) {
  YArray *result;
  if (a.bytes_api)
    result = as_elements(at_front ? y_byte_array_prepend(as_bytes(a.array), values.data(), n)
                                  : y_byte_array_append(as_bytes(a.array), values.data(), n));
  else
    result = at_front ? y_array_prepend_vals(a.array, values.data(), n)
                      : y_array_append_vals(a.array, values.data(), n);
  YFUZZ_CHECK(result == a.array);
  a.model.insert(at_front ? 0 : a.model.size(), values);
  a.count += n;
}

void insert_values(ElementArray &a, unsigned int index, const std::string &values,
                   unsigned int n) {
  yfuzz::LogCounter log;
  YArray *result = y_array_insert_vals(a.array, index, values.data(), n);
  if (index > a.count) {
    YFUZZ_CHECK(result == nullptr && log.one_check("index <= array->len"));
    return;
  }
  YFUZZ_CHECK(result == a.array && log.total() == 0);
  a.model.insert(size_t{index} * a.size, values);
  a.count += n;
}

void set_size(ElementArray &a, unsigned int length) {
  YArray *result = a.bytes_api ? as_elements(y_byte_array_set_size(as_bytes(a.array), length))
                               : y_array_set_size(a.array, length);
  YFUZZ_CHECK(result == a.array);
  const size_t bytes = size_t{length} * a.size;
  if (bytes > a.model.size()) {
    // Grown elements of a terminated array are zero; other arrays may show
    // what an earlier, longer state left there, so the model takes it over.
    const std::string grown(a.array->data + a.model.size(), a.array->data + bytes);
    if (a.zero_terminated) YFUZZ_CHECK(grown == std::string(grown.size(), '\0'));
    a.model += grown;
  }
  a.model.resize(bytes);
  a.count = length;
}

void remove_at(ElementArray &a, unsigned int index, bool fast) {
  yfuzz::LogCounter log;
  YArray *result;
  if (a.bytes_api)
    result = as_elements(fast ? y_byte_array_remove_index_fast(as_bytes(a.array), index)
                              : y_byte_array_remove_index(as_bytes(a.array), index));
  else
    result = fast ? y_array_remove_index_fast(a.array, index)
                  : y_array_remove_index(a.array, index);
  if (index >= a.count) {
    YFUZZ_CHECK(result == nullptr);
    YFUZZ_CHECK(log.one_check("index >= 0 && index < array->len"));
    return;
  }
  YFUZZ_CHECK(result == a.array && log.total() == 0);
  const size_t at = size_t{index} * a.size;
  const size_t last = a.model.size() - a.size;
  if (fast && at != last) a.model.replace(at, a.size, a.model, last, a.size);
  if (fast)
    a.model.resize(last);
  else
    a.model.erase(at, a.size);
  a.count -= 1;
}

// Frees the array, keeping or handing over the storage, and starts anew.
void renew(ElementArray &a, bool hand_over) {
  char *data = a.array->data;
  if (a.bytes_api)
    y_byte_array_free(as_bytes(a.array), !hand_over);
  else
    y_array_free(a.array, !hand_over);
  if (hand_over) {
    // The storage stays the caller's until it frees it.
    if (!a.model.empty()) YFUZZ_CHECK(std::memcmp(data, a.model.data(), a.model.size()) == 0);
    y_free(data);
  }
  a.array = a.bytes_api ? as_elements(y_byte_array_new())
                        : y_array_new(a.zero_terminated, a.clear, a.size);
  a.model.clear();
  a.count = 0;
}

// Reads n elements' worth of values; false when the input ran out or the
// array would grow past the bound of the run.
bool take_values(yfuzz::Reader &in, const ElementArray &a, unsigned int n,
                 std::string &values) {
  values = in.bytes(size_t{n} * a.size);
  return values.size() == size_t{n} * a.size && a.count + n <= kMostElements;
}

void run_element_array(yfuzz::Reader &in, ElementArray &a) {
  const uint8_t op = in.byte();
  std::string values;
  switch (op % 7) {
    case 0:
    case 1: {
      const unsigned int n = in.below(kMostAtOnce);
      if (take_values(in, a, n, values)) add_values(a, op % 7 == 1, values, n);
      break;
    }
    case 2: {  // at a valid index or just beyond
      const unsigned int n = in.below(kMostAtOnce);
      const unsigned int index = in.below(a.count + 2);
      if (take_values(in, a, n, values)) insert_values(a, index, values, n);
      break;
    }
    case 3: {  // grow or shrink by up to kMostAtOnce
      const int change = static_cast<int>(in.below(2 * kMostAtOnce + 1)) -
                         static_cast<int>(kMostAtOnce);
      const long length = std::max(0L, long{a.count} + change);
      if (length <= kMostElements) set_size(a, static_cast<unsigned int>(length));
      break;
    }
    case 4:
    case 5:  // at a valid index or not
      remove_at(a, in.below(a.count + 2), op % 7 == 5);
      break;
    default:
      renew(a, op & 0x80);
      break;
  }
  check_elements(a);
}

void fuzz_element_array(yfuzz::Reader &in, uint8_t kind) {
  ElementArray a{};
  a.bytes_api = (kind & 3) == 1;
  if (a.bytes_api) {
    a.size = 1;
    a.array = as_elements(y_byte_array_new());
  } else {
    a.size = in.below(33);
    a.zero_terminated = kind & 4;
    a.clear = kind & 8;
    a.array = y_array_new(a.zero_terminated, a.clear, a.size);
  }
  while (!in.empty()) run_element_array(in, a);
  if (a.bytes_api)
    y_byte_array_free(as_bytes(a.array), TRUE);
  else
    y_array_free(a.array, TRUE);
}

// ---- pointer arrays ----------------------------------------------------

void check_pointers(const YPtrArray *array, const std::vector<void *> &model) {
  YFUZZ_CHECK(array->len == model.size());
  YFUZZ_CHECK(is_valid_alloc(array->alloc, array->len, 0));
  for (unsigned int i = 0; i < array->len; ++i) YFUZZ_CHECK(array->items[i] == model[i]);
  for (unsigned int i = array->len; i < array->alloc; ++i)
    YFUZZ_CHECK(array->items[i] == nullptr);
}

// Pointers from a small set, so that searches find duplicates; 0 is NULL.
void *pointer_from(uint8_t byte) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(byte % 16) * 8);
}

// Removal as the array does it: keeping the order, or moving the last
// pointer into the gap.
void remove_from_model(std::vector<void *> &model, size_t index, bool fast) {
  if (fast) {
    model[index] = model.back();
    model.pop_back();
  } else {
    model.erase(model.begin() + static_cast<long>(index));
  }
}

void run_pointer_array(yfuzz::Reader &in, YPtrArray *&array,
                       std::vector<void *> &model) {
  const uint8_t op = in.byte();
  const unsigned int len = array->len;
  yfuzz::LogCounter log;
  switch (op % 7) {
    case 0: {
      if (len >= kMostElements) break;
      void *data = pointer_from(in.byte());
      y_ptr_array_add(array, data);
      model.push_back(data);
      YFUZZ_CHECK(log.total() == 0);
      break;
    }
    case 1: {  // grow or shrink; a negative length is refused
      const int length = static_cast<int>(len) +
                         static_cast<int>(in.below(2 * kMostAtOnce + 1)) -
                         static_cast<int>(kMostAtOnce);
      if (length > static_cast<int>(kMostElements)) break;
      y_ptr_array_set_size(array, length);
      if (length < 0) {
        YFUZZ_CHECK(log.one_check("length >= 0"));
        break;
      }
      YFUZZ_CHECK(log.total() == 0);
      model.resize(static_cast<size_t>(length), nullptr);
      break;
    }
    case 2:
    case 3: {  // at an index, valid or not
      const bool fast = op % 7 == 3;
      const unsigned int index = in.below(len + 2);
      void *removed = fast ? y_ptr_array_remove_index_fast(array, index)
                           : y_ptr_array_remove_index(array, index);
      if (index >= len) {
        YFUZZ_CHECK(removed == nullptr);
        YFUZZ_CHECK(log.one_check("index >= 0 && index < array->len"));
        break;
      }
      YFUZZ_CHECK(removed == model[index] && log.total() == 0);
      remove_from_model(model, index, fast);
      break;
    }
    case 4:
    case 5: {  // the first occurrence of a pointer
      const bool fast = op % 7 == 5;
      void *data = pointer_from(in.byte());
      const int found = fast ? y_ptr_array_remove_fast(array, data)
                             : y_ptr_array_remove(array, data);
      size_t index = 0;
      while (index < model.size() && model[index] != data) ++index;
      YFUZZ_CHECK(found == (index < model.size() ? TRUE : FALSE) && log.total() == 0);
      if (index < model.size()) remove_from_model(model, index, fast);
      break;
    }
    default: {  // free, keeping or handing over the vector, and start anew
      const bool hand_over = op & 0x80;
      void **items = array->items;
      y_ptr_array_free(array, !hand_over);
      if (hand_over) {
        for (size_t i = 0; i < model.size(); ++i) YFUZZ_CHECK(items[i] == model[i]);
        y_free(items);
      }
      array = y_ptr_array_new();
      model.clear();
      break;
    }
  }
  check_pointers(array, model);
}

void fuzz_pointer_array(yfuzz::Reader &in) {
  YPtrArray *array = y_ptr_array_new();
  std::vector<void *> model;
  while (!in.empty()) run_pointer_array(in, array, model);
  y_ptr_array_free(array, TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  const uint8_t kind = in.byte();
  if ((kind & 3) == 2)
    fuzz_pointer_array(in);
  else
    fuzz_element_array(in, kind);
  return 0;
}
