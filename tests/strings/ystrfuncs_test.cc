/*
 * Exercises the library's string helpers: size estimates for printf formats, formatted and plain
 * copies, number parsing, error and signal texts, in-place edits, comparison, joining and
 * splitting. Expected results come from literal tables or from the platform's own functions, and
 * strings the library allocates go back through its own free functions. Calls with a null or
 * otherwise refused argument are made while a log recorder is alive, and the test then checks both
 * the fallback result and the one failed check reported. The parsing tests depend on the numeric
 * locale being "C" at their start, so those that change the process or thread locale put it back
 * before they end.
 */
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Turns a variadic call into the va_list that y_printf_string_upper_bound takes. Nothing is
// formatted here; the result is the number of bytes the library reckons with, ending NUL included.
unsigned int bound(const char *format, ...) {
  va_list args;
  va_start(args, format);
  unsigned int result = y_printf_string_upper_bound(format, args);
  va_end(args);
  return result;
}

// ---- upper bound ---------------------------------------------------------

TEST(UpperBound, PlainTextAndPercentSigns) {
  // The lowest figure is 1, for the NUL. A lone percent sign at the end adds nothing (3 + 1 = 4),
  // while a doubled one counts as one character (3 + 1 + 1 = 5).
  EXPECT_EQ(bound(""), 1u);
  EXPECT_EQ(bound("abc"), 4u);
  EXPECT_EQ(bound("abc%"), 4u);
  EXPECT_EQ(bound("100%%"), 5u);
}

// Each figure is 1 for the NUL plus a flat amount per conversion: 32 for ordinary numbers and
// pointers, 64 for long long and long double, 16 for a null string. Width and precision are added
// on top, so "%10.4f" gives 1 + 10 + 4 + 32 = 47.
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
  // The precision is added to the measured length instead of capping it: 1 + 3 + 6 = 10, although
  // three characters would be printed.
  EXPECT_EQ(bound("%.3s", "abcdef"), 10u);
  // A negative width taken from the arguments means left alignment, so its magnitude is what
  // counts: 1 + 7 + 32 = 40.
  EXPECT_EQ(bound("%*d", -7, 1), 40u);
  EXPECT_EQ(bound("%c", 'x'), 2u);
  EXPECT_EQ(bound("%p", static_cast<void *>(nullptr)), 33u);
  EXPECT_EQ(bound("%f", 1.0), 33u);
  EXPECT_EQ(bound("%G", 1.0), 33u);
  EXPECT_EQ(bound("%Lf", 1.0L), 65u);
  EXPECT_EQ(bound("%10.4f", 1.0), 47u);
}

// Every format here ends in a string whose length enters the sum. Had the conversion before it
// taken an argument of the wrong type, the pointer would be fetched from the wrong place and the
// total would not fit.
TEST(UpperBound, ArgumentsAreConsumedByType) {
  // After a 64-bit number the string measured is the one behind it.
  EXPECT_EQ(bound("%lld %s", 1LL << 40, "abcd"), 1u + 64 + 1 + 4);
  EXPECT_EQ(bound("%ld %s", 5L, "abcd"), 1u + 32 + 1 + 4);
  EXPECT_EQ(bound("%d %s", 5, "abcd"), 1u + 32 + 1 + 4);
  EXPECT_EQ(bound("%Lf %s", 1.0L, "ab"), 1u + 64 + 1 + 2);
  EXPECT_EQ(bound("%f %s", 1.0, "ab"), 1u + 32 + 1 + 2);
  int written = 0;
  // The pointer for %n must be consumed as well, or the string measured would be the one at
  // &written. The conversion itself still counts 32 bytes.
  EXPECT_EQ(bound("%n%s", &written, "xyz"), 1u + 32 + 3);
}

// The position numbers enter the sum like widths, as the 2 and the 1. The string gets the flat 16
// of a null one, because its argument is never looked at.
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

// Gives the reference text for a format. The result is copied into a std::string before the buffer
// goes out of scope; a text of 4096 characters or more would be cut, so expected texts must stay
// below that.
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
  // 1e300 has 301 digits before the point, then come the point and six decimals: 301 + 1 + 6 =
  // 308.
  EXPECT_EQ(std::strlen(huge), 308u);
  y_free(huge);

  // This text runs to 301 + 1 + 400 = 702 characters, which still fits the buffer of
  // platform_format.
  char *precise = y_strdup_printf("%.400f", 1e300);
  EXPECT_EQ(std::string(precise), platform_format("%.400f", 1e300));
  y_free(precise);

  // A wide string is measured by its first byte only.
  char *wide = y_strdup_printf("[%ls]", L"wide text");
  EXPECT_STREQ(wide, "[wide text]");
  y_free(wide);

  // The width comes from the argument list, so the output is 2999 zeros and the 7.
  char *padded = y_strdup_printf("%s%0*d", "", 3000, 7);
  EXPECT_EQ(std::strlen(padded), 3000u);
  y_free(padded);
}

// Bytes placed at the very end of readable memory, with no NUL behind them:
// reading one byte further faults.
class GuardedBytes {
 public:
  // Maps two pages, bars all access to the second and puts the bytes flush against it. With a
  // 4096-byte page and length 3 the data starts at offset 4093. The length must not exceed one
  // page, or data_ would point before the mapping. A failed mapping aborts, since a test without
  // the barrier would prove nothing.
  GuardedBytes(const char *bytes, size_t length)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<char *>(map);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) std::abort();
    data_ = base_ + page_ - length;
    std::memcpy(data_, bytes, length);
  }
  ~GuardedBytes() { munmap(base_, 2 * page_); }
  // The object owns its mapping, and a copy would unmap the same pages a second time.
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;
  // Valid as long as the object lives. The bytes have no terminator, so callers must pass a length
  // or precision along with the pointer.
  const char *data() const { return data_; }

 private:
  size_t page_;
  char *base_ = nullptr;
  char *data_ = nullptr;
};

TEST(Formatting, PrecisionLimitsWhatIsReadOfAString) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own printf checks read every %s argument "
                  "up to its NUL, whatever the precision";
#endif
  // A precision lets a %s argument be an array without a NUL.
  GuardedBytes abc("abc", 3);
  // The four forms are a fixed precision, one taken from the arguments (the 2), one combined with
  // a width that pads "ab" to five columns, and a bare point, which means precision zero and
  // prints nothing.
  char *text = y_strdup_printf("[%.3s|%.*s|%5.2s|%.s]", abc.data(), 2,
                               abc.data(), abc.data(), abc.data());
  EXPECT_STREQ(text, "[abc|ab|   ab|]");
  y_free(text);
}

TEST(Formatting, SnprintfIsThePlatformFormatter) {
  char buffer[8];
  // The return value is the length the full text would have had, 10, while the buffer keeps seven
  // characters and the NUL.
  EXPECT_EQ(y_snprintf(buffer, sizeof buffer, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buffer, "abcdefg");
}

// ---- duplication ---------------------------------------------------------

TEST(Duplication, CopiesAndNulls) {
  EXPECT_EQ(y_strdup(nullptr), nullptr);
  EXPECT_EQ(y_memdup(nullptr, 4), nullptr);
  // A size of zero yields null just as a null source does, so callers cannot tell the two apart by
  // the result.
  EXPECT_EQ(y_memdup("abc", 0), nullptr);
  EXPECT_EQ(y_strndup(nullptr, 3), nullptr);

  char *copy = y_strdup("text");
  EXPECT_STREQ(copy, "text");
  y_free(copy);

  // The zero in the middle would end a copy that went by string length, and 255 checks that high
  // bytes survive.
  const unsigned char bytes[] = {1, 0, 2, 255};
  void *block = y_memdup(bytes, sizeof bytes);
  EXPECT_EQ(std::memcmp(block, bytes, sizeof bytes), 0);
  y_free(block);
}

// The block has n + 1 bytes whatever the source length. For n = 5, "abc" is followed by three zero
// bytes, hence the comparison over six; for n = 3 the longer source is cut and still terminated.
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
  // The cast matters in a variadic call: the end marker must be passed as a pointer, and a plain
  // NULL may be an integer of another size.
  char *one = y_strconcat("a", static_cast<char *>(nullptr));
  EXPECT_STREQ(one, "a");
  y_free(one);
  char *many = y_strconcat("a", "bc", "", "d", static_cast<char *>(nullptr));
  EXPECT_STREQ(many, "abcd");
  y_free(many);
}

TEST(Concatenation, NullFirstStringIsRefused) {
  ytest::LogRecorder library;
  // Reading the pointer through a volatile keeps the compiler from treating the null as a known
  // constant.
  const char *volatile none = nullptr;
  EXPECT_EQ(y_strconcat(none, "b", static_cast<char *>(nullptr)), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(library, "ystrfuncs", "y_strconcat",
                                    "string1 != NULL"));
}

// ---- number conversion ---------------------------------------------------

struct StrtodCase {
  const char *text;
  double value;
  long end;  // offset endptr receives
};

// Runs each case with and without an end pointer, which must not change the value. Comparing
// doubles exactly works because every value in the tables is representable in binary.
void expect_conversions(const std::vector<StrtodCase> &cases) {
  for (const StrtodCase &c : cases) {
    char *end = nullptr;
    EXPECT_EQ(y_strtod(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.end) << c.text;
    EXPECT_EQ(y_strtod(c.text, nullptr), c.value) << c.text;
  }
}

TEST(Strtod, ConvertsInTheCLocale) {
  // Offsets count from the start of the text, skipped blanks included: "  -3e2x" stops at 2 + 4 =
  // 6. When nothing converts, the end pointer is the start of the text, even behind no blanks at
  // all.
  expect_conversions({{"1.5", 1.5, 3},
                      {"12abc", 12, 2},
                      {"  -3e2x", -300, 6},
                      {"1,5", 1, 1},
                      {"abc", 0, 0},
                      {"", 0, 0}});
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(Strtod, NullTextIsRefusedAndEndptrKept) {
  ytest::LogRecorder log;
  // An arbitrary address that is neither null nor part of a text, so that any write to end would
  // show.
  char *end = reinterpret_cast<char *>(&log);
  EXPECT_EQ(y_strtod(nullptr, &end), 0.0);
  EXPECT_EQ(end, reinterpret_cast<char *>(&log));
  EXPECT_TRUE(
      ytest::OneCheckFailed(log, "ystrfuncs", "y_strtod", "nptr != NULL"));
}

// A numeric locale whose decimal separator is a comma: an installed one,
// or one compiled into a temporary directory when the locale sources are
// on the machine. name() is empty when neither works.
class CommaLocale {
 public:
  // Takes the first candidate that loads with a comma. Failing that, it builds a locale in a fresh
  // directory and points LOCPATH there. The variable stays set for the life of the object, because
  // setlocale must find the same locale by name later.
  CommaLocale() {
    for (const char *candidate :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE",
          "fr_FR", "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"})
      if (try_name(candidate)) return;
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) return;
    char dir[] = "/tmp/ytest-locale-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string command = "localedef -i de_DE -f ISO-8859-1 " + dir_ +
                                "/de_DE.ISO-8859-1 >/dev/null 2>&1";
    // localedef reports warnings through its status; the result is judged
    // by loading it.
    (void)std::system(command.c_str());
    setenv("LOCPATH", dir, 1);
    try_name("de_DE.ISO-8859-1");
  }
  // A non-empty dir_ tells that the fallback was tried, even if the locale then failed to load, so
  // the variable and the directory are cleaned up in that case too. The error_code overload keeps
  // a failed removal from throwing out of the destructor.
  ~CommaLocale() {
    if (object_ != nullptr) freelocale(object_);
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  CommaLocale(const CommaLocale &) = delete;
  CommaLocale &operator=(const CommaLocale &) = delete;

  const std::string &name() const { return name_; }
  // Still owned by this class and freed in its destructor, so a thread using it must switch away
  // first. Null when name() is empty.
  locale_t object() const { return object_; }

 private:
  // Loads the numeric category alone, without touching the locale in force, and checks its radix
  // character. A locale that does not qualify is freed here; one that does passes to object_, and
  // the constructor makes no further attempt after a success.
  bool try_name(const char *candidate) {
    locale_t locale = newlocale(LC_NUMERIC_MASK, candidate, nullptr);
    if (locale == nullptr) return false;
    if (std::strcmp(nl_langinfo_l(RADIXCHAR, locale), ",") != 0) {
      freelocale(locale);
      return false;
    }
    object_ = locale;
    name_ = candidate;
    return true;
  }

  std::string dir_;
  std::string name_;
  locale_t object_ = nullptr;
};

constexpr char kNoCommaLocale[] =
    "no locale with a decimal comma is installed and none could be built "
    "with localedef";

// In a comma locale the first conversion stops at a point, and the "C"
// retry goes further; where the first goes at least as far, it wins.
const std::vector<StrtodCase> kCommaCases = {
    {"1.5", 1.5, 3},    {"1,5", 1.5, 3},   {"12abc", 12, 2},
    {"1,5.25", 1.5, 3}, {"2.5,1", 2.5, 3}, {"x", 0, 0}};

// For "1.5" the comma locale stops after 1 character and the retry reaches 3; for "1,5.25" the
// locale reaches 3 and the retry would reach only 1. The conversions must leave the process locale
// as they found it, and the test itself returns it to "C" for the tests that follow.
TEST(Strtod, RetriesInCWhereTheLocaleStopsEarly) {
  CommaLocale comma;
  if (comma.name().empty()) GTEST_SKIP() << kNoCommaLocale;
  ASSERT_NE(setlocale(LC_NUMERIC, comma.name().c_str()), nullptr);
  expect_conversions(kCommaCases);
  EXPECT_EQ(setlocale(LC_NUMERIC, nullptr), comma.name());
  setlocale(LC_NUMERIC, "C");
}

// The retry uses a locale object rather than switching the process's
// locale, so a thread with a locale of its own gets it too.
TEST(Strtod, RetryWorksUnderAThreadLocale) {
  CommaLocale comma;
  if (comma.name().empty()) GTEST_SKIP() << kNoCommaLocale;
  locale_t previous = uselocale(comma.object());
  expect_conversions(kCommaCases);
  // Must come before comma is destroyed, since its destructor frees the locale object that this
  // thread is using.
  uselocale(previous);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

// ---- error and signal texts ----------------------------------------------

TEST(Strerror, IsThePlatformText) {
  for (int errnum : {0, EINTR, ENOENT, 12345}) {
    // The platform may format unknown numbers into one shared buffer.
    const std::string ours = y_strerror(errnum);
    EXPECT_EQ(ours, std::strerror(errnum));
  }
}

// The texts, each with the platform's own short name of the signal it goes
// with ("HUP" for SIGHUP): the number is found through that name, not
// through the constants the library uses.
const std::pair<const char *, const char *> kTextsByName[] = {
    {"HUP", "Hangup"},
    {"INT", "Interrupt"},
    {"QUIT", "Quit"},
    {"ILL", "Illegal instruction"},
    {"TRAP", "Trace/breakpoint trap"},
    {"ABRT", "IOT trap/Abort"},
    {"FPE", "Floating point exception"},
    {"KILL", "Killed"},
    {"BUS", "Bus error"},
    {"SEGV", "Segmentation fault"},
    {"PIPE", "Broken pipe"},
    {"ALRM", "Alarm clock"},
    {"TERM", "Terminated"},
    {"USR1", "User defined signal 1"},
    {"USR2", "User defined signal 2"},
    {"CHLD", "Child exited"},
};

// Returns null for a name outside the table, which the caller takes to mean that the library has
// no text for that signal.
const char *text_for_name(const char *name) {
  for (const auto &[known, text] : kTextsByName)
    if (std::strcmp(known, name) == 0) return text;
  return nullptr;
}

// sigabbrev_np gives null for numbers without a short name. Those, and real signals missing from
// the table, must both yield the unknown text with their number. Counting the matches shows that
// no table entry went untested.
TEST(Strsignal, NamesSignalsAtTheirNumbers) {
  int named = 0;
  for (int signum = 1; signum < NSIG; ++signum) {
    const char *name = sigabbrev_np(signum);
    const char *text = name != nullptr ? text_for_name(name) : nullptr;
    if (text == nullptr) {
      EXPECT_EQ(std::string(y_strsignal(signum)),
                "unknown signal (" + std::to_string(signum) + ")");
      continue;
    }
    EXPECT_STREQ(y_strsignal(signum), text) << "SIG" << name;
    ++named;
  }
  EXPECT_EQ(named, static_cast<int>(std::size(kTextsByName)))
      << "a name of the table is not a signal here";
}

TEST(Strsignal, UnknownSignalsShareOneBufferPerThread) {
  for (int signum : {0, SIGSTKFLT, SIGCONT, SIGRTMIN, -1, 65, INT_MIN})
    EXPECT_EQ(std::string(y_strsignal(signum)),
              "unknown signal (" + std::to_string(signum) + ")");
  // The second call overwrites the text the first returned, so first reads 99 afterwards. A caller
  // that needs a text for longer has to copy it.
  const char *first = y_strsignal(SIGCONT);
  const char *second = y_strsignal(99);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "unknown signal (99)");

  ytest::enable_threads();
  // Static, so that the lambda can reach them without a capture; only a captureless lambda
  // converts to the function pointer pthread_create needs.
  static const char *theirs = nullptr;
  static std::string their_text;
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void *) -> void * {
        theirs = y_strsignal(7777);
        // The text is copied inside the thread because its buffer may be gone once the thread
        // ends. After the join, theirs serves as an address to compare and is not read through.
        their_text = theirs;
        return nullptr;
      },
      nullptr);
  pthread_join(thread, nullptr);
  EXPECT_NE(theirs, first);
  EXPECT_EQ(their_text, "unknown signal (7777)");
  EXPECT_STREQ(first, "unknown signal (99)");
}

// ---- in-place edits ------------------------------------------------------

TEST(InPlace, CaseConversionAndReversal) {
  // The bytes \xc4 and \xe4 are the two cases of one letter in Latin-1, yet both conversions leave
  // them alone. Reversal works byte by byte, so the pair changes places.
  char text[] = "Hello, World \xc4\xe4 09";
  y_strdown(text);
  EXPECT_STREQ(text, "hello, world \xc4\xe4 09");
  y_strup(text);
  EXPECT_STREQ(text, "HELLO, WORLD \xc4\xe4 09");
  y_strreverse(text);
  EXPECT_STREQ(text, "90 \xe4\xc4 DLROW ,OLLEH");
  // The loop variable is a copy, which gives y_strreverse writable storage. Lengths 0 to 3 cover
  // the empty string and both even and odd middles.
  for (std::string word : {"", "a", "ab", "abc"}) {
    std::string reversed(word.rbegin(), word.rend());
    y_strreverse(word.data());
    EXPECT_EQ(word, reversed);
  }
}

// A null set selects the library's default delimiters, which include all seven characters at the
// front of the second text. An explicit set replaces the defaults, so '-' stays in the third.
TEST(InPlace, Delimit) {
  char spaced[] = "a-b_c d";
  EXPECT_EQ(y_strdelimit(spaced, nullptr, ':'), spaced);
  EXPECT_STREQ(spaced, "a:b:c:d");
  char every[] = "_-|> <.x";
  y_strdelimit(every, nullptr, '+');
  EXPECT_STREQ(every, "+++++++x");
  char chosen[] = "a-b,c;d";
  y_strdelimit(chosen, ",;", '/');
  EXPECT_STREQ(chosen, "a-b/c/d");
}

TEST(InPlace, ChugAndChomp) {
  char leading[] = "  x ";
  EXPECT_EQ(y_strchug(leading), leading);
  EXPECT_STREQ(leading, "x ");
  char trailing[] = "  x \t\n";
  EXPECT_EQ(y_strchomp(trailing), trailing);
  EXPECT_STREQ(trailing, "  x");
  // Every trailing blank is overwritten, not just the first: the three blanks and the old
  // terminator make four NULs after the "x".
  EXPECT_EQ(std::string(trailing, sizeof trailing),
            std::string("  x\0\0\0\0", 7));
  char blank1[] = " \t\n\v\f\r", blank2[] = " \t\n\v\f\r", none[] = "";
  EXPECT_STREQ(y_strchug(blank1), "");
  EXPECT_STREQ(y_strchomp(blank2), "");
  EXPECT_STREQ(y_strchug(none), "");
  EXPECT_STREQ(y_strchomp(none), "");
}

TEST(InPlace, NullStringsAreRefused) {
  struct Case {
    const char *function;
    void (*call)();
  };
  const Case cases[] = {
      {"y_strdown", [] { y_strdown(nullptr); }},
      {"y_strup", [] { y_strup(nullptr); }},
      {"y_strreverse", [] { y_strreverse(nullptr); }},
      {"y_strdelimit",
       [] { EXPECT_EQ(y_strdelimit(nullptr, nullptr, ':'), nullptr); }},
      {"y_strescape", [] { EXPECT_EQ(y_strescape(nullptr), nullptr); }},
      {"y_strchug", [] { EXPECT_EQ(y_strchug(nullptr), nullptr); }},
      {"y_strchomp", [] { EXPECT_EQ(y_strchomp(nullptr), nullptr); }},
  };
  for (const Case &c : cases) {
    // A new recorder for each case keeps the message of one refusal from being counted with the
    // next.
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ystrfuncs", c.function, "string != NULL"));
  }
}

// ---- comparison ----------------------------------------------------------

struct CompareCase {
  const char *s1;
  const char *s2;
  unsigned int n;  // for the bounded comparison
  // The exact difference of the deciding bytes, not merely its sign.
  int result;
};

// Folded bytes compare as signed chars; at the end of a string, unsigned.
const CompareCase kCaseCompare[] = {
    {"ABC", "abc", 3, 0},
    {"abc", "abcd", 4, -'d'},
    {"b", "A", 1, 1},
    {"[", "A", 1, '[' - 'a'},
    {"\xe9", "a", 1, -23 - 'a'},
    {"a\xe9", "a", 2, 0xe9},
    {"", "\xe9", 1, -0xe9},
    {"", "", 1, 0},
};

// With 'a' = 97, "\xe9" against "a" gives -23 - 97 = -120, both bytes being signed. Against the
// end of a string the same byte counts as 233. Each n reaches the deciding position, so both
// functions must agree.
TEST(Compare, CaseInsensitive) {
  for (const CompareCase &c : kCaseCompare) {
    EXPECT_EQ(y_strcasecmp(c.s1, c.s2), c.result) << c.s1 << " / " << c.s2;
    EXPECT_EQ(y_strncasecmp(c.s1, c.s2, c.n), c.result)
        << c.s1 << " / " << c.s2;
  }
}

// The fourth characters differ, so n = 3 gives 0 and n = 4 gives -1. A limit of zero compares
// nothing and reports equality, and a limit past the end stops at the terminator.
TEST(Compare, BoundedStopsAfterNCharacters) {
  const CompareCase cases[] = {
      {"abcX", "ABCy", 3, 0}, {"abcX", "ABCy", 4, 'x' - 'y'},
      {"ab", "abc", 3, -'c'}, {"ab", "AB", 5, 0},
      {"x", "y", 0, 0},       {"abc", "ABD", 2, 0},
  };
  for (const CompareCase &c : cases)
    EXPECT_EQ(y_strncasecmp(c.s1, c.s2, c.n), c.result)
        << c.s1 << " / " << c.s2 << " / " << c.n;
}

TEST(Compare, NullStringsAreRefused) {
  struct Case {
    const char *function;
    const char *expression;
    int (*call)(const char *none);
  };
  const Case cases[] = {
      {"y_strcasecmp", "s1 != NULL",
       [](const char *none) { return y_strcasecmp(none, "x"); }},
      {"y_strcasecmp", "s2 != NULL",
       [](const char *none) { return y_strcasecmp("x", none); }},
      {"y_strncasecmp", "s1 != NULL",
       [](const char *none) { return y_strncasecmp(none, "x", 3); }},
      {"y_strncasecmp", "s2 != NULL",
       [](const char *none) { return y_strncasecmp("x", none, 3); }},
  };
  for (const Case &c : cases) {
    ytest::LogRecorder log;
    // A refused comparison returns 0, the same as for equal strings, so the logged check is what
    // tells them apart.
    EXPECT_EQ(c.call(nullptr), 0);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ystrfuncs", c.function, c.expression));
  }
}

// ---- escaping, joining ---------------------------------------------------

TEST(Escape, DoublesBackslashesOnly) {
  const std::pair<const char *, const char *> cases[] = {
      {"a\\b\\c", "a\\\\b\\\\c"},
      {"\\", "\\\\"},
      {"plain \"text\"\n", "plain \"text\"\n"},
      {"", ""},
  };
  for (const auto &[in, out] : cases) {
    char *escaped = y_strescape(in);
    EXPECT_STREQ(escaped, out);
    // Even a text with nothing to escape comes back as a new block, so the caller can free the
    // result in every case.
    EXPECT_NE(escaped, in);
    y_free(escaped);
  }
}

TEST(Join, VectorsAndArguments) {
  struct Case {
    const char *separator;
    std::vector<const char *> strings;
    const char *joined;
  };
  const Case cases[] = {
      {"-", {"a", "b", "c"}, "a-b-c"}, {"-", {}, ""},
      {"-", {"only"}, "only"},         {nullptr, {"a", "b"}, "ab"},
      {", ", {"", "x", ""}, ", x, "},
  };
  for (const Case &c : cases) {
    // y_strjoinv finds the end by a null pointer, so one is appended even to an empty list. Empty
    // strings still get their separators: "", "x", "" joined by ", " gives ", x, ".
    std::vector<char *> vector;
    for (const char *s : c.strings) vector.push_back(const_cast<char *>(s));
    vector.push_back(nullptr);
    char *joined = y_strjoinv(c.separator, vector.data());
    EXPECT_STREQ(joined, c.joined);
    y_free(joined);
  }
  char *args = y_strjoin(nullptr, "a", "b", static_cast<char *>(nullptr));
  EXPECT_STREQ(args, "ab");
  y_free(args);
  args = y_strjoin("::", "a", "", "c", static_cast<char *>(nullptr));
  EXPECT_STREQ(args, "a::::c");
  y_free(args);
  // With no strings at all the result is an allocated empty string, not null, and has to be freed.
  args = y_strjoin("-", static_cast<char *>(nullptr));
  EXPECT_STREQ(args, "");
  y_free(args);

  ytest::LogRecorder log;
  EXPECT_EQ(y_strjoinv("-", nullptr), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(log, "ystrfuncs", "y_strjoinv",
                                    "str_array != NULL"));
}

// ---- splitting -----------------------------------------------------------

std::vector<std::string> pieces(char **vector) {
  // Copies the strings up to the closing null pointer; the vector stays with the caller, who frees
  // it.
  std::vector<std::string> out;
  for (char **p = vector; *p != nullptr; ++p) out.push_back(*p);
  return out;
}

// The limit counts cuts, and what remains becomes the last piece: a limit of 2 turns "a,b,,c,"
// into "a", "b" and ",c,". Zero or a negative number means no limit. An empty remainder is
// dropped, so a delimiter at the end adds no piece, while empty pieces before a delimiter are
// kept.
TEST(Split, CutsAtMostMaxTokensTimes) {
  struct Case {
    const char *in;
    const char *delimiter;
    int max_tokens;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"a,b,,c,", ",", 0, {"a", "b", "", "c"}},
      {"a,b,,c,", ",", -5, {"a", "b", "", "c"}},
      {"a,b,,c,", ",", 1, {"a", "b,,c,"}},
      {"a,b,,c,", ",", 2, {"a", "b", ",c,"}},
      {"a,b,,c,", ",", 4, {"a", "b", "", "c"}},
      {"a,b,,c,", ",", 5, {"a", "b", "", "c"}},
      {",a", ",", 0, {"", "a"}},
      {",", ",", 0, {""}},
      {"", ",", 0, {}},
      {"abc", ",", 0, {"abc"}},
      {"a::b:::c", "::", 0, {"a", "b", ":c"}},
      {"a<>b<>", "<>", 1, {"a", "b<>"}},
      {"xyz", "xyz", 0, {""}},
  };
  for (const Case &c : cases) {
    char **vector = y_strsplit(c.in, c.delimiter, c.max_tokens);
    // Fatal on failure, because pieces() would dereference the null vector.
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(pieces(vector), c.out)
        << c.in << " on " << c.delimiter << ", max " << c.max_tokens;
    y_strfreev(vector);
  }
  y_strfreev(nullptr);
}

TEST(Split, BadArgumentsAreRefused) {
  struct Case {
    const char *string;
    const char *delimiter;
    const char *expression;
  };
  const Case cases[] = {
      {nullptr, ",", "string != NULL"},
      {"a,b", nullptr, "delimiter != NULL"},
      // An empty delimiter would match without advancing, for ever.
      {"a,b", "", "delimiter[0] != '\\0'"},
  };
  // The limit of 0 asks for unlimited cuts, and the refusal must come as a null vector, distinct
  // from the empty vector that an empty string yields.
  for (const Case &c : cases) {
    ytest::LogRecorder log;
    EXPECT_EQ(y_strsplit(c.string, c.delimiter, 0), nullptr);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ystrfuncs", "y_strsplit", c.expression));
  }
}

}  // namespace
