#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

unsigned int bound(const char *format, ...) {
  va_list args;
  va_start(args, format);
  unsigned int result = y_printf_string_upper_bound(format, args);
  va_end(args);
  return result;
}

// ---- upper bound ---------------------------------------------------------

TEST(UpperBound, PlainTextAndPercentSigns) {
  EXPECT_EQ(bound(""), 1u);
  EXPECT_EQ(bound("abc"), 4u);
  EXPECT_EQ(bound("abc%"), 4u);
  EXPECT_EQ(bound("100%%"), 5u);
}

TEST(UpperBound, ConversionsCountAsDocumented) {
  const char *no_string = nullptr;
  EXPECT_EQ(bound("%s", "hello"), 6u);
  EXPECT_EQ(bound("%s", no_string), 17u);
  EXPECT_EQ(bound("%d", 1), 33u);
  EXPECT_EQ(bound("%lld", 1LL), 65u);
  EXPECT_EQ(bound("%qd", 1LL), 65u);
  EXPECT_EQ(bound("%ld", 1L), 33u);
  EXPECT_EQ(bound("%5d", 1), 38u);
  EXPECT_EQ(bound("%-5d", 1), 38u);
  EXPECT_EQ(bound("%05d", 1), 38u);
  EXPECT_EQ(bound("%.3s", "abcdef"), 10u);
  EXPECT_EQ(bound("%*d", -7, 1), 40u);
  EXPECT_EQ(bound("%c", 'x'), 2u);
  EXPECT_EQ(bound("%p", static_cast<void *>(nullptr)), 33u);
  EXPECT_EQ(bound("%f", 1.0), 33u);
  EXPECT_EQ(bound("%G", 1.0), 33u);
  EXPECT_EQ(bound("%Lf", 1.0L), 65u);
  EXPECT_EQ(bound("%10.4f", 1.0), 47u);
}

TEST(UpperBound, ArgumentsAreConsumedByType) {
  // After a 64-bit number the string measured is the one behind it.
  EXPECT_EQ(bound("%lld %s", 1LL << 40, "abcd"), 1u + 64 + 1 + 4);
  EXPECT_EQ(bound("%ld %s", 5L, "abcd"), 1u + 32 + 1 + 4);
  EXPECT_EQ(bound("%d %s", 5, "abcd"), 1u + 32 + 1 + 4);
  EXPECT_EQ(bound("%Lf %s", 1.0L, "ab"), 1u + 64 + 1 + 2);
  EXPECT_EQ(bound("%f %s", 1.0, "ab"), 1u + 32 + 1 + 2);
  int written = 0;
  EXPECT_EQ(bound("%n%s", &written, "xyz"), 1u + 32 + 3);
}

TEST(UpperBound, PositionalConversionsReadNoArguments) {
  // Read in format order these would take an int as a string pointer.
  EXPECT_EQ(bound("%2$s %1$d", 5, "x"), 1u + 2 + 16 + 1 + 1 + 32);
}

// ---- formatted strings ---------------------------------------------------

TEST(Formatting, StrdupPrintfMatchesThePlatformFormatter) {
  char *text = y_strdup_printf("%s=%d %5.2f%%", "x", 42, 3.14159);
  EXPECT_STREQ(text, "x=42  3.14%");
  y_free(text);
}

std::string platform_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

TEST(Formatting, TextsTheBoundUndercountsAreComplete) {
  // The bound counts 33 bytes for each of these.
  char *huge = y_strdup_printf("%f", 1e300);
  EXPECT_EQ(std::string(huge), platform_format("%f", 1e300));
  EXPECT_EQ(std::strlen(huge), 308u);
  y_free(huge);

  char *precise = y_strdup_printf("%.400f", 1e300);
  EXPECT_EQ(std::string(precise), platform_format("%.400f", 1e300));
  y_free(precise);

  // A wide string is measured by its first byte only.
  char *wide = y_strdup_printf("[%ls]", L"wide text");
  EXPECT_STREQ(wide, "[wide text]");
  y_free(wide);

  char *padded = y_strdup_printf("%s%0*d", "", 3000, 7);
  EXPECT_EQ(std::strlen(padded), 3000u);
  y_free(padded);
}

TEST(Formatting, SnprintfIsThePlatformFormatter) {
  char buffer[8];
  EXPECT_EQ(y_snprintf(buffer, sizeof buffer, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buffer, "abcdefg");
}

// ---- duplication ---------------------------------------------------------

TEST(Duplication, CopiesAndNulls) {
  EXPECT_EQ(y_strdup(nullptr), nullptr);
  EXPECT_EQ(y_memdup(nullptr, 4), nullptr);
  EXPECT_EQ(y_memdup("abc", 0), nullptr);
  EXPECT_EQ(y_strndup(nullptr, 3), nullptr);

  char *copy = y_strdup("text");
  EXPECT_STREQ(copy, "text");
  y_free(copy);

  const unsigned char bytes[] = {1, 0, 2, 255};
  void *block = y_memdup(bytes, sizeof bytes);
  EXPECT_EQ(std::memcmp(block, bytes, sizeof bytes), 0);
  y_free(block);
}

TEST(Duplication, StrndupPadsToExactlyNPlusOneBytes) {
  char *short_copy = y_strndup("abc", 5);
  EXPECT_EQ(std::memcmp(short_copy, "abc\0\0\0", 6), 0);
  y_free(short_copy);
  char *cut = y_strndup("abcdef", 3);
  EXPECT_STREQ(cut, "abc");
  y_free(cut);
}

TEST(Duplication, Strnfill) {
  char *empty = y_strnfill(0, 'x');
  EXPECT_STREQ(empty, "");
  y_free(empty);
  char *run = y_strnfill(4, 'z');
  EXPECT_STREQ(run, "zzzz");
  y_free(run);
}

TEST(Concatenation, JoinsUpToTheNullArgument) {
  char *one = y_strconcat("a", static_cast<char *>(nullptr));
  EXPECT_STREQ(one, "a");
  y_free(one);
  char *many = y_strconcat("a", "bc", "", "d", static_cast<char *>(nullptr));
  EXPECT_STREQ(many, "abcd");
  y_free(many);
}

TEST(Concatenation, NullFirstStringIsRefused) {
  ytest::LogRecorder library;
  const char *volatile none = nullptr;
  EXPECT_EQ(y_strconcat(none, "b", static_cast<char *>(nullptr)), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "ystrfuncs", "y_strconcat",
                                    "string1 != NULL"));
}

}  // namespace
