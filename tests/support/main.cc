// Test main: death tests re-run the test program from the start, which is
// safe with the threads that some tests start.
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
