/*
 * Tests the allocation wrappers: zero sizes give null without a message, blocks come back usable
 * or zeroed, and a request that cannot be met ends the process with a fatal message. The death
 * tests make the failing call in a child process, so the test program itself carries on.
 */
#include <climits>
#include <cstring>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

TEST(Allocation, ZeroBytesGiveNullWithoutLogging) {
  ytest::LogRecorder library;
  EXPECT_EQ(y_malloc(0), nullptr);
  EXPECT_EQ(y_malloc0(0), nullptr);
  EXPECT_EQ(y_realloc(nullptr, 0), nullptr);
  void *block = y_malloc(8);
  EXPECT_EQ(y_realloc(block, 0), nullptr);  // released, as ASan would tell
  y_free(nullptr);
  EXPECT_TRUE(library.entries().empty());
}

TEST(Allocation, BlocksAreUsableAndZeroedWhenAsked) {
  auto *zeroed = static_cast<unsigned char *>(y_malloc0(100));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(zeroed[i], 0);
  auto *grown = static_cast<unsigned char *>(y_realloc(nullptr, 10));
  std::memset(grown, 7, 10);
  // Byte 9 is the last one written before the block grew, so it shows that the old contents were
  // kept.
  grown = static_cast<unsigned char *>(y_realloc(grown, 1000));
  EXPECT_EQ(grown[9], 7);
  y_free(grown);
  y_free(zeroed);
  y_mem_profile();
  y_mem_check(nullptr);
}

// Matched at the end of the output: a sanitizer's allocator may note the
// failure first.
TEST(AllocationDeath, FailureIsOneFatalErrorMessage) {
  // With a 64-bit long this is 18446744073709547519, or -4097 when read as signed. The allocation
  // messages print the signed form, the reallocation message the unsigned one.
  const unsigned long huge = ULONG_MAX - 4096;
  EXPECT_DEATH(y_malloc(huge),
               ytest::ending("\nYarvo-ERROR **: could not allocate -4097 "
                              "bytes\naborting...\n"));
  EXPECT_DEATH(y_malloc0(huge),
               ytest::ending("\nYarvo-ERROR **: could not allocate -4097 "
                              "bytes\naborting...\n"));
  EXPECT_DEATH(y_realloc(nullptr, huge),
               ytest::ending("\nYarvo-ERROR **: could not reallocate "
                              "18446744073709547519 bytes\naborting...\n"));
}

TEST(AllocationDeath, MemInitNeedsThreadFunctions) {
  EXPECT_DEATH(y_mem_init(), ytest::containing("The thread system is not yet "
                                               "initialized."));
}

}  // namespace
