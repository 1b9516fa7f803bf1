/*
 * Tests the three growable arrays: YArray with elements of a size chosen at creation, YByteArray
 * on top of it, and YPtrArray with pointer slots. Small helpers build an array and copy its
 * contents into a std::vector, so a test can compare whole contents after each edit. Beyond
 * contents, the tests look into the public fields to pin down capacities, the zero element behind
 * a terminated array and the null slots of a pointer array. Misuse is checked through recorded log
 * messages, and impossible sizes through death tests. The last tests cover the memory chunks the
 * array records come from, at the end from several threads at once.
 */
#include <pthread.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Copies len elements out, so the result stays valid after later edits move the storage. An array
// that has not grown has null data and len 0, which gives an empty vector.
std::vector<int> ints(const YArray *array) {
  const auto *data = reinterpret_cast<const int *>(array->data);
  return std::vector<int>(data, data + array->len);
}

// Reads one element with no check against len, so tests can look at the zero element at index len.
// The caller must keep index within the allocated bytes.
int int_at(const YArray *array, unsigned int index) {
  int value;
  std::memcpy(&value, array->data + index * sizeof(int), sizeof value);
  return value;
}

// Appends the values one by one, so the capacity is the one gradual growth leads to. Clearing is
// off, and the caller frees the array.
YArray *int_array(std::initializer_list<int> values, int zero_terminated) {
  YArray *array = y_array_new(zero_terminated, FALSE, sizeof(int));
  for (int v : values) y_array_append_vals(array, &v, 1);
  return array;
}

// Builds the whole text a fatal error prints, for EXPECT_DEATH to match against the error output
// of the dying process.
std::string fatal(const std::string &message) {
  return ytest::exactly("\nYarvo-ERROR **: " + message + "\naborting...\n");
}

// ---- YArray growth -------------------------------------------------------

TEST(Array, NewArrayHasNoStorage) {
  // Flags count as true or false: the 7 passed here must be stored as 1, as the check of
  // zero_terminated shows.
  YArray *array = y_array_new(7, 0, 12);
  EXPECT_EQ(array->data, nullptr);
  EXPECT_EQ(array->len, 0u);
  EXPECT_EQ(array->alloc, 0u);
  EXPECT_EQ(array->element_size, 12u);
  EXPECT_EQ(array->zero_terminated, 1u);
  EXPECT_EQ(array->clear, 0u);
  y_array_free(array, TRUE);

  // Elements of size 0 count but never need storage.
  YArray *empty = y_array_new(TRUE, TRUE, 0);
  // With no bytes to copy, the null source is never read. The length goes from 3 to 2 by the
  // removal and then to 1, while data stays null.
  y_array_append_vals(empty, nullptr, 3);
  y_array_remove_index(empty, 0);
  y_array_set_size(empty, 1);
  EXPECT_EQ(empty->len, 1u);
  EXPECT_EQ(empty->data, nullptr);
  y_array_free(empty, TRUE);
}

TEST(Array, GrowsInPowersOfTwoFromSixteen) {
  YArray *array = y_array_new(FALSE, FALSE, sizeof(int));
  // Capacities are in bytes. Four ints fill the first 16 exactly, the fifth needs 20 and so gets
  // 32, and the ninth needs 36 and gets 64.
  const unsigned int expected_alloc[] = {16, 16, 16, 16, 32, 32, 32, 32, 64};
  for (int i = 0; i < 9; ++i) {
    y_array_append_vals(array, &i, 1);
    EXPECT_EQ(array->alloc, expected_alloc[i]) << "after element " << i + 1;
  }
  EXPECT_EQ(ints(array), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  y_array_free(array, TRUE);
}

// The zero element takes room but is not counted in len: four ints need (4 + 1) * 4 = 20 bytes.
// Every kind of edit below must write it again at the new end.
TEST(Array, ZeroTerminatedReservesAndKeepsTheZeroElement) {
  YArray *array = int_array({1, 2, 3, 4}, TRUE);
  EXPECT_EQ(array->alloc, 32u);  // 20 bytes needed
  EXPECT_EQ(int_at(array, 4), 0);

  y_array_remove_index(array, 0);
  EXPECT_EQ(ints(array), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(int_at(array, 3), 0);
  // The last element, 4, moves into the freed first place, so {2, 3, 4} becomes {4, 3}.
  y_array_remove_index_fast(array, 0);
  EXPECT_EQ(ints(array), (std::vector<int>{4, 3}));
  EXPECT_EQ(int_at(array, 2), 0);
  const int front[] = {8, 9};
  y_array_prepend_vals(array, front, 2);
  EXPECT_EQ(ints(array), (std::vector<int>{8, 9, 4, 3}));
  EXPECT_EQ(int_at(array, 4), 0);
  y_array_free(array, TRUE);
}

TEST(Array, ClearZeroesGrownStorage) {
  YArray *array = y_array_new(FALSE, TRUE, sizeof(int));
  y_array_set_size(array, 5);
  EXPECT_EQ(array->len, 5u);
  EXPECT_EQ(array->alloc, 32u);
  // Copies by length, so zero bytes do not end the string. The check covers all 32 bytes, not just
  // the 20 that hold elements.
  for (unsigned char byte : std::string(array->data, array->alloc))
    EXPECT_EQ(byte, 0);
  y_array_free(array, TRUE);
}

TEST(Array, InsertAndPrependMoveOverlappingElements) {
  YArray *array = int_array({1, 2, 3}, FALSE);
  const int middle[] = {7, 8};
  // The tail {2, 3} moves up two places, and the 20 bytes now needed outgrow the first 16, so
  // growth and shift happen in one call.
  y_array_insert_vals(array, 1, middle, 2);
  EXPECT_EQ(ints(array), (std::vector<int>{1, 7, 8, 2, 3}));
  const int one = 0;
  // Five elements move up by one place, so source and destination overlap. A plain forward copy
  // would smear the first element over the rest.
  y_array_prepend_vals(array, &one, 1);
  EXPECT_EQ(ints(array), (std::vector<int>{0, 1, 7, 8, 2, 3}));
  const int last = 9;
  // An index equal to len is valid and appends, with no tail to move.
  y_array_insert_vals(array, array->len, &last, 1);
  EXPECT_EQ(ints(array), (std::vector<int>{0, 1, 7, 8, 2, 3, 9}));
  y_array_free(array, TRUE);
}

TEST(Array, RemovalKeepsOrderOrMovesTheLast) {
  YArray *ordered = int_array({'a', 'b', 'c', 'd'}, FALSE);
  EXPECT_EQ(y_array_remove_index(ordered, 1), ordered);
  EXPECT_EQ(ints(ordered), (std::vector<int>{'a', 'c', 'd'}));
  // Index 2 is now the last element, so there is nothing behind it to close up. The fast variant
  // meets the same edge below, where the last element is the one removed.
  EXPECT_EQ(y_array_remove_index(ordered, 2), ordered);
  EXPECT_EQ(ints(ordered), (std::vector<int>{'a', 'c'}));

  YArray *fast = int_array({'a', 'b', 'c', 'd'}, FALSE);
  EXPECT_EQ(y_array_remove_index_fast(fast, 1), fast);
  EXPECT_EQ(ints(fast), (std::vector<int>{'a', 'd', 'c'}));
  EXPECT_EQ(y_array_remove_index_fast(fast, 2), fast);
  EXPECT_EQ(ints(fast), (std::vector<int>{'a', 'd'}));
  y_array_free(ordered, TRUE);
  y_array_free(fast, TRUE);
}

TEST(Array, BadIndexesAreRefused) {
  YArray *array = int_array({1, 2, 3}, FALSE);
  // The first index is just past the end, and the second is the largest unsigned value, which a
  // signed -1 turns into.
  const unsigned int bad[] = {3, static_cast<unsigned int>(-1)};
  for (unsigned int index : bad) {
    for (auto remove : {y_array_remove_index, y_array_remove_index_fast}) {
      // A fresh recorder for each call keeps the count of failed checks at one.
      ytest::LogRecorder log;
      EXPECT_EQ(remove(array, index), nullptr);
      const char *name = remove == y_array_remove_index
                             ? "y_array_remove_index"
                             : "y_array_remove_index_fast";
      EXPECT_TRUE(ytest::OneCheckFailed(log, "yarray", name,
                                        "index >= 0 && index < array->len"));
    }
  }
  {
    ytest::LogRecorder log;
    EXPECT_EQ(y_array_remove_index(nullptr, 0), nullptr);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "yarray", "y_array_remove_index", "array"));
  }
  {
    ytest::LogRecorder log;
    const int value = 5;
    // Index 3 would append to these three elements, so 4 is the first index refused.
    EXPECT_EQ(y_array_insert_vals(array, 4, &value, 1), nullptr);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yarray", "y_array_insert_vals",
                                      "index <= array->len"));
  }
  EXPECT_EQ(ints(array), (std::vector<int>{1, 2, 3}));
  y_array_free(array, TRUE);
}

TEST(Array, SetSizeShrinksWithoutFreeing) {
  YArray *plain = int_array({1, 2, 3, 4, 5}, FALSE);
  char *data = plain->data;
  y_array_set_size(plain, 2);
  EXPECT_EQ(ints(plain), (std::vector<int>{1, 2}));
  EXPECT_EQ(plain->alloc, 32u);
  // The same pointer and capacity show that shrinking did not reallocate. The old third element is
  // therefore still there when the length grows back to 3.
  EXPECT_EQ(plain->data, data);
  y_array_set_size(plain, 3);
  EXPECT_EQ(ints(plain), (std::vector<int>{1, 2, 3}));  // nothing cleared

  // A terminated array zeroes what it drops, so growing back finds zeros.
  YArray *terminated = int_array({1, 2, 3, 4, 5}, TRUE);
  y_array_set_size(terminated, 2);
  EXPECT_EQ(int_at(terminated, 2), 0);
  y_array_set_size(terminated, 4);
  EXPECT_EQ(ints(terminated), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ(int_at(terminated, 4), 0);
  y_array_free(plain, TRUE);
  y_array_free(terminated, TRUE);
}

// With FALSE only the record is released. The storage lives on and belongs to the caller, who must
// pass it to y_free.
TEST(Array, FreeWithoutSegmentHandsTheStorageOver) {
  YArray *array = int_array({4, 5, 6}, FALSE);
  char *data = array->data;
  y_array_free(array, FALSE);
  int values[3];
  std::memcpy(values, data, sizeof values);
  EXPECT_EQ(values[2], 6);
  y_free(data);
}

// A model of the array in a std::vector, checked after every step.
TEST(Array, RandomEditsMatchAModel) {
  // A fixed seed repeats the same edits in each run, so a failing step number can be reproduced.
  std::mt19937 random(20240611);
  YArray *array = y_array_new(TRUE, FALSE, sizeof(int));
  std::vector<int> model;
  for (int step = 0; step < 4000; ++step) {
    // Steps stay below 4000 and the offsets are 100000 apart, so no value occurs twice and a
    // misplaced element cannot go unnoticed.
    const int values[3] = {step, step + 100000, step + 200000};
    // Zero is among the counts, so empty edits are tested too.
    const unsigned int n = random() % 4;
    switch (random() % 6) {
      case 0:
        y_array_append_vals(array, values, n);
        model.insert(model.end(), values, values + n);
        break;
      case 1:
        y_array_prepend_vals(array, values, n);
        model.insert(model.begin(), values, values + n);
        break;
      case 2: {
        // The extra 1 lets the position equal the length, which is an insertion at the end.
        const unsigned int at = random() % (model.size() + 1);
        y_array_insert_vals(array, at, values, n);
        model.insert(model.begin() + at, values, values + n);
        break;
      }
      case 3:
        if (!model.empty()) {
          const unsigned int at = random() % model.size();
          y_array_remove_index(array, at);
          model.erase(model.begin() + at);
        }
        break;
      case 4:
        if (!model.empty()) {
          const unsigned int at = random() % model.size();
          y_array_remove_index_fast(array, at);
          // Mirrors the fast removal. If the last element is the one picked, it is assigned to
          // itself and then dropped.
          model[at] = model.back();
          model.pop_back();
        }
        break;
      case 5:
        // Cutting back to 20 only above 40 keeps the arrays short, yet lets them regrow into
        // storage used before.
        if (model.size() > 40) {
          y_array_set_size(array, 20);
          model.resize(20);
        }
        break;
    }
    ASSERT_EQ(ints(array), model) << "step " << step;
    if (array->data == nullptr) continue;  // nothing grown yet
    // The extra element is the terminating zero, which must fit within the capacity even though
    // len leaves it out.
    const uint64_t needed = (model.size() + 1) * sizeof(int);
    ASSERT_GE(array->alloc, needed);
    ASSERT_GE(array->alloc, 16u);
    ASSERT_TRUE(std::has_single_bit(array->alloc));
    ASSERT_EQ(int_at(array, array->len), 0) << "step " << step;
  }
  y_array_free(array, TRUE);
}

// Each statement must end its process with the exact byte count in the message. The count is the
// size asked for, not the power of two it would be rounded up to. The terminated case counts its
// zero element: (4294967295 + 1) * 8 = 34359738368.
TEST(ArrayDeath, GrowthToTwoToTheThirtyFirstIsAnAllocationFailure) {
  // One byte past 2^30 would need an allocation of 2^31 bytes.
  EXPECT_DEATH(
      {
        YByteArray *bytes = y_byte_array_new();
        y_byte_array_set_size(bytes, (1u << 30) + 1);
      },
      fatal("could not reallocate 1073741825 bytes"));
  // Sizes past the 32-bit range neither wrap nor loop.
  EXPECT_DEATH(
      {
        YArray *array = y_array_new(TRUE, FALSE, 8);
        y_array_set_size(array, UINT_MAX);
      },
      fatal("could not reallocate 34359738368 bytes"));
  // The largest length times the largest element size, 4294967295 squared, still fits in 64 bits,
  // so the message can show the true product.
  EXPECT_DEATH(
      {
        YArray *array = y_array_new(FALSE, FALSE, UINT_MAX);
        y_array_set_size(array, UINT_MAX);
      },
      fatal("could not reallocate 18446744065119617025 bytes"));
  // No storage exists yet, so the pointer array reports a failed allocation: 2147483647 slots of 8
  // bytes each.
  EXPECT_DEATH(
      {
        YPtrArray *pointers = y_ptr_array_new();
        y_ptr_array_set_size(pointers, INT_MAX);
      },
      fatal("could not allocate 17179869176 bytes"));
  // The added pointer makes storage exist first, which turns the message into a failed
  // reallocation: (2^30 + 1) * 8 = 8589934600 bytes.
  EXPECT_DEATH(
      {
        YPtrArray *pointers = y_ptr_array_new();
        y_ptr_array_add(pointers, nullptr);
        y_ptr_array_set_size(pointers, (1 << 30) + 1);
      },
      fatal("could not reallocate 8589934600 bytes"));
}

// ---- YByteArray ------------------------------------------------------------

TEST(ByteArray, ForwardsToTheArrayFunctions) {
  YByteArray *bytes = y_byte_array_new();
  EXPECT_EQ(bytes->data, nullptr);
  EXPECT_EQ(y_byte_array_append(bytes, "cde", 3), bytes);
  EXPECT_EQ(y_byte_array_prepend(bytes, "ab", 2), bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes->data), bytes->len),
            "abcde");
  // Ordered removal turns "abcde" into "acde". The fast one then moves the last byte, e, over the
  // a, which gives "ecd".
  EXPECT_EQ(y_byte_array_remove_index(bytes, 1), bytes);
  EXPECT_EQ(y_byte_array_remove_index_fast(bytes, 0), bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes->data), bytes->len),
            "ecd");
  EXPECT_EQ(y_byte_array_set_size(bytes, 2), bytes);
  EXPECT_EQ(bytes->len, 2u);
  // The public byte array type shows no capacity, so the record is viewed as the YArray it is
  // handled as.
  EXPECT_EQ(reinterpret_cast<YArray *>(bytes)->alloc, 16u);

  ytest::LogRecorder log;
  // The failed check carries the name of the YArray function, since the byte version only forwards
  // to it.
  EXPECT_EQ(y_byte_array_remove_index_fast(bytes, 2), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(log, "yarray", "y_array_remove_index_fast",
                                    "index >= 0 && index < array->len"));
  y_byte_array_free(bytes, TRUE);
}

// ---- YPtrArray -------------------------------------------------------------

std::vector<void *> items(const YPtrArray *array) {
  return std::vector<void *>(array->items, array->items + array->len);
}

// Only the addresses matter, as eight distinct pointers to store and compare. Indexes given to p()
// must be 0 to 7.
char slots[8];
void *p(int i) { return &slots[i]; }

YPtrArray *ptr_array(std::initializer_list<int> which) {
  YPtrArray *array = y_ptr_array_new();
  for (int i : which) y_ptr_array_add(array, p(i));
  return array;
}

TEST(PtrArray, AddGrowsInPowersOfTwoFromSixteenSlots) {
  YPtrArray *array = y_ptr_array_new();
  EXPECT_EQ(array->items, nullptr);
  EXPECT_EQ(array->alloc, 0u);
  for (int i = 0; i < 17; ++i) {
    y_ptr_array_add(array, p(i % 8));
    // Here the capacity counts slots, not bytes. It holds at 16 up to the sixteenth pointer and
    // doubles with the seventeenth.
    EXPECT_EQ(array->alloc, i < 16 ? 16u : 32u);
  }
  EXPECT_EQ(array->len, 17u);
  // Slots beyond the length must be null too, since a later resize can bring them into use without
  // a new allocation.
  for (unsigned int i = 17; i < 32; ++i) EXPECT_EQ(array->items[i], nullptr);
  y_ptr_array_free(array, TRUE);
}

TEST(PtrArray, SetSizeToTwentyGivesNullSlots) {
  YPtrArray *array = y_ptr_array_new();
  y_ptr_array_set_size(array, 20);
  EXPECT_EQ(array->len, 20u);
  EXPECT_EQ(array->alloc, 32u);
  EXPECT_EQ(items(array), std::vector<void *>(20, nullptr));
  y_ptr_array_set_size(array, 3);
  EXPECT_EQ(array->len, 3u);
  y_ptr_array_free(array, TRUE);
}

TEST(PtrArray, RegrowingAfterAShrinkGivesNullSlots) {
  YPtrArray *array = ptr_array({1, 2, 3, 4});
  // Four pointers fit in the first 16 slots, so growing back reuses them. The shrink itself must
  // null the dropped slots, or the old pointers would reappear.
  y_ptr_array_set_size(array, 1);
  EXPECT_EQ(array->items[1], nullptr);
  y_ptr_array_set_size(array, 4);
  EXPECT_EQ(items(array), (std::vector<void *>{p(1), nullptr, nullptr, nullptr}));
  y_ptr_array_free(array, TRUE);
}

TEST(PtrArray, RemovalReturnsThePointerAndLeavesNullBehind) {
  YPtrArray *ordered = ptr_array({0, 1, 2, 3});
  EXPECT_EQ(y_ptr_array_remove_index(ordered, 1), p(1));
  EXPECT_EQ(items(ordered), (std::vector<void *>{p(0), p(2), p(3)}));
  EXPECT_EQ(ordered->items[3], nullptr);
  // After the shift p(3) sits at index 2, the last place, so this removal moves nothing but must
  // still null the slot.
  EXPECT_EQ(y_ptr_array_remove_index(ordered, 2), p(3));
  EXPECT_EQ(ordered->items[2], nullptr);

  YPtrArray *fast = ptr_array({0, 1, 2, 3});
  EXPECT_EQ(y_ptr_array_remove_index_fast(fast, 1), p(1));
  EXPECT_EQ(items(fast), (std::vector<void *>{p(0), p(3), p(2)}));
  EXPECT_EQ(fast->items[3], nullptr);
  EXPECT_EQ(y_ptr_array_remove_index_fast(fast, 2), p(2));
  EXPECT_EQ(items(fast), (std::vector<void *>{p(0), p(3)}));
  EXPECT_EQ(fast->items[2], nullptr);
  y_ptr_array_free(ordered, TRUE);
  y_ptr_array_free(fast, TRUE);
}

TEST(PtrArray, RemoveByValueTakesTheFirstOccurrence) {
  YPtrArray *array = ptr_array({0, 1, 2, 1, 3});
  // Only the p(1) at index 1 goes. The second one stays and moves from index 3 to 2.
  EXPECT_TRUE(y_ptr_array_remove(array, p(1)));
  EXPECT_EQ(items(array), (std::vector<void *>{p(0), p(2), p(1), p(3)}));
  EXPECT_FALSE(y_ptr_array_remove(array, p(7)));
  // Removes the p(0) at the front and puts the last pointer, p(3), in its place.
  EXPECT_TRUE(y_ptr_array_remove_fast(array, p(0)));
  EXPECT_EQ(items(array), (std::vector<void *>{p(3), p(2), p(1)}));
  EXPECT_EQ(array->items[3], nullptr);
  EXPECT_FALSE(y_ptr_array_remove_fast(array, p(0)));
  EXPECT_EQ(array->len, 3u);
  y_ptr_array_free(array, TRUE);
}

TEST(PtrArray, ChecksReportAndChangeNothing) {
  struct Case {
    const char *function;
    const char *expression;
    void (*call)(YPtrArray *array);
  };
  // Each row names the function and the condition text expected in the log. The calls capture
  // nothing, so they convert to plain function pointers, and those that test a null array ignore
  // the one passed in.
  const Case cases[] = {
      {"y_ptr_array_free", "array",
       [](YPtrArray *) { y_ptr_array_free(nullptr, TRUE); }},
      {"y_ptr_array_set_size", "array",
       [](YPtrArray *) { y_ptr_array_set_size(nullptr, 1); }},
      {"y_ptr_array_set_size", "length >= 0",
       [](YPtrArray *a) { y_ptr_array_set_size(a, -1); }},
      {"y_ptr_array_add", "array",
       [](YPtrArray *) { y_ptr_array_add(nullptr, p(0)); }},
      {"y_ptr_array_remove_index", "array",
       [](YPtrArray *) {
         EXPECT_EQ(y_ptr_array_remove_index(nullptr, 0), nullptr);
       }},
      {"y_ptr_array_remove_index", "index >= 0 && index < array->len",
       [](YPtrArray *a) {
         // The array holds two pointers, so index 2 is the first one out of range.
         EXPECT_EQ(y_ptr_array_remove_index(a, 2), nullptr);
       }},
      {"y_ptr_array_remove_index_fast", "array",
       [](YPtrArray *) {
         EXPECT_EQ(y_ptr_array_remove_index_fast(nullptr, 0), nullptr);
       }},
      {"y_ptr_array_remove_index_fast", "index >= 0 && index < array->len",
       [](YPtrArray *a) {
         EXPECT_EQ(y_ptr_array_remove_index_fast(a, -1), nullptr);
       }},
      {"y_ptr_array_remove", "array",
       [](YPtrArray *) { EXPECT_FALSE(y_ptr_array_remove(nullptr, p(0))); }},
      {"y_ptr_array_remove_fast", "array",
       [](YPtrArray *) {
         EXPECT_FALSE(y_ptr_array_remove_fast(nullptr, p(0)));
       }},
  };
  YPtrArray *array = ptr_array({0, 1});
  for (const Case &c : cases) {
    ytest::LogRecorder log;
    c.call(array);
    EXPECT_TRUE(ytest::OneCheckFailed(log, "yarray", c.function, c.expression));
    // The array is shared by all rows, so a call that changed it would show up here at the row
    // that did it.
    EXPECT_EQ(items(array), (std::vector<void *>{p(0), p(1)}));
  }
  y_ptr_array_free(array, TRUE);
}

// ---- record chunks ---------------------------------------------------------

TEST(ArrayRecords, ComeFromTwoChunksNamedArrayMemChunk) {
  YArray *array = y_array_new(FALSE, FALSE, 1);
  YPtrArray *pointers = y_ptr_array_new();
  YByteArray *bytes = y_byte_array_new();
  ytest::LogRecorder log;
  // Logs the state of the memory chunks, so the recorder has to be in place before this call.
  y_mem_chunk_info();
  int array_chunks = 0;
  for (const std::string &line : log.messages())
    if (line.rfind("array mem chunk: ", 0) == 0) ++array_chunks;
  // Three kinds of array are alive, but only two chunks carry this name.
  EXPECT_EQ(array_chunks, 2);
  y_array_free(array, TRUE);
  y_ptr_array_free(pointers, TRUE);
  y_byte_array_free(bytes, TRUE);
}

// ---- record chunks under threads ------------------------------------------

TEST(ArrayThreads, RecordsComeAndGoFromSeveralThreads) {
  // Comes before the first thread starts, since the threads share the record chunks from their
  // first call on.
  ytest::enable_threads();
  std::vector<pthread_t> threads(6);
  for (pthread_t &thread : threads)
    pthread_create(
        &thread, nullptr,
        [](void *) -> void * {
          for (int round = 0; round < 200; ++round) {
            YArray *array = y_array_new(FALSE, FALSE, sizeof(int));
            YPtrArray *pointers = y_ptr_array_new();
            y_array_append_vals(array, &round, 1);
            // Stores the address of this thread's own array. If two threads were ever given the
            // same record, the check below could see a foreign value or pointer.
            y_ptr_array_add(pointers, array);
            if (int_at(array, 0) != round || pointers->items[0] != array)
              return array;
            y_ptr_array_free(pointers, TRUE);
            y_array_free(array, TRUE);
          }
          return nullptr;
        },
        nullptr);
  for (pthread_t thread : threads) {
    void *failed = nullptr;
    // A thread hands back null on success and the address of the mismatched array otherwise, so
    // the checks are made here, in the main thread.
    pthread_join(thread, &failed);
    EXPECT_EQ(failed, nullptr);
  }
}

}  // namespace
