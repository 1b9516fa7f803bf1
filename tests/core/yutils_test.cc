/*
 * Checks the utility functions: version numbers, bit scans, exit functions, debug keys, path
 * names, current directory, user information and program name. Two C library functions are
 * replaced for the whole program, getpwuid_r and __cxa_atexit; both pass calls on to the real ones
 * except where a test asks otherwise. User information is computed once per process, so cases that
 * need particular values set the environment and the made-up password entry in a child process and
 * compare what it prints. Argument checks share expect_refused, which looks for exactly one logged
 * failure and a neutral result.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ychild.hh"
#include "tests/support/ytest.hh"

// ---- a stand-in for the password database ------------------------------

// The library looks the user up with getpwuid_r; this definition takes its
// place for the whole test program and answers from the real database
// unless a test asks for a made-up entry or for none.
namespace {

enum class Passwd { kReal, kEntry, kNoEntry };
// Real by default, so that code outside the user information tests gets true answers. Tests change
// it only inside a child process.
Passwd passwd_mode = Passwd::kReal;
// Read only in kEntry mode.
std::string fake_name, fake_gecos, fake_dir;

using GetpwuidR = int (*)(uid_t, passwd *, char *, size_t, passwd **);

// Copies text into the caller's buffer, as the real lookup does; false when
// it does not fit.
bool place(const std::string &text, char *&buffer, size_t &left,
           char *&field) {
  // The extra byte is the terminating NUL. On failure nothing is changed; on success buffer and
  // left move on, so that the next string is packed right behind this one.
  if (text.size() + 1 > left) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  field = buffer;
  buffer += text.size() + 1;
  left -= text.size() + 1;
  return true;
}

}  // namespace

// C linkage and default visibility let the library's own call bind to this definition instead of
// the one in the C library.
extern "C" __attribute__((visibility("default"))) int getpwuid_r(
    uid_t uid, passwd *entry, char *buffer, size_t size, passwd **result) {
  if (passwd_mode == Passwd::kReal) {
    // RTLD_NEXT searches the objects after this one. An ordinary lookup could find this very
    // function and recurse without end.
    static auto real =
        reinterpret_cast<GetpwuidR>(dlsym(RTLD_NEXT, "getpwuid_r"));
    return real(uid, entry, buffer, size, result);
  }
  *result = nullptr;
  // A return of 0 with a null result is how getpwuid_r says that there is no such user; it is not
  // an error.
  if (passwd_mode == Passwd::kNoEntry) return 0;
  *entry = passwd{};
  // ERANGE tells the caller to try again with a larger buffer. The result pointer is still null at
  // that point, so a half-filled entry is not handed out.
  if (!place(fake_name, buffer, size, entry->pw_name) ||
      !place(fake_gecos, buffer, size, entry->pw_gecos) ||
      !place(fake_dir, buffer, size, entry->pw_dir))
    return ERANGE;
  entry->pw_uid = uid;
  *result = entry;
  return 0;
}

namespace {

// ---- a stand-in for exit-function registration ---------------------------

// Registration refuses one function of the tests, as the system does when
// it runs out of memory; everything else is registered as usual.
void never_registered();

using CxaAtexit = int (*)(void (*)(void *), void *, void *);

}  // namespace

// On glibc atexit() ends up here, and so do destructors of static objects, which is why every
// function but one must be passed on. The cached pointer below has no destructor, so setting it up
// does not call back into this function.
extern "C" __attribute__((visibility("default"))) int __cxa_atexit(
    void (*func)(void *), void *arg, void *dso_handle) {
  // atexit() hands over its function cast to the one-argument type, so it is cast back before the
  // comparison.
  if (reinterpret_cast<void (*)()>(func) == never_registered) {
    // The library puts the text for errno into its message, and AtExitDeath expects the words for
    // ENOMEM.
    errno = ENOMEM;
    return -1;
  }
  static auto real =
      reinterpret_cast<CxaAtexit>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  return real(func, arg, dso_handle);
}

namespace {

// ---- version -------------------------------------------------------------

TEST(Version, DataAndMacrosAgree) {
  // These literals have to be edited with each change of version. The last three lines only
  // require that the two sets of names agree, whatever the numbers are.
  EXPECT_EQ(YARVO_MAJOR_VERSION, 1u);
  EXPECT_EQ(YARVO_MINOR_VERSION, 2u);
  EXPECT_EQ(YARVO_MICRO_VERSION, 2u);
  EXPECT_EQ(YARVO_INTERFACE_AGE, 2u);
  EXPECT_EQ(YARVO_BINARY_AGE, 2u);
  EXPECT_EQ(YARVO_VERSION_MAJOR, YARVO_MAJOR_VERSION);
  EXPECT_EQ(YARVO_VERSION_MINOR, YARVO_MINOR_VERSION);
  EXPECT_EQ(YARVO_VERSION_MICRO, YARVO_MICRO_VERSION);
}

// ---- bit scans -------------------------------------------------------------

constexpr int kBits = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);

// The lowest set bit strictly above nth_bit, or -1. A negative start means from bit 0; a start at
// or past the last bit leaves the loop empty. For mask 17 (bits 0 and 4) and start 0 the answer is
// 4.
int reference_lsf(unsigned long mask, int nth_bit) {
  for (int bit = nth_bit < 0 ? 0 : nth_bit + 1; bit < kBits; ++bit)
    if ((mask >> bit) & 1) return bit;
  return -1;
}

// The highest set bit strictly below nth_bit, or -1. A start that is negative or too large means
// from the top, so the shift stays below the width of the type. For mask 17 and start 4 the answer
// is 0, and from start 0 there is nothing left.
int reference_msf(unsigned long mask, int nth_bit) {
  int start = nth_bit < 0 || nth_bit > kBits ? kBits : nth_bit;
  for (int bit = start - 1; bit >= 0; --bit)
    if ((mask >> bit) & 1) return bit;
  return -1;
}

// The start bit itself is excluded: 16 has only bit 4, so a scan that starts from 4 finds nothing.
TEST(BitScan, NamedCases) {
  const struct {
    int (*scan)(unsigned long, int);
    unsigned long mask;
    int nth_bit;
    int expected;
  } kCases[] = {
      {y_bit_nth_lsf, 16, -1, 4},
      {y_bit_nth_lsf, 16, 4, -1},
      {y_bit_nth_lsf, 17, 0, 4},
      {y_bit_nth_lsf, 1, 0, -1},
      {y_bit_nth_lsf, 1ul << 31, -1, 31},
      {y_bit_nth_msf, 17, -1, 4},
      {y_bit_nth_msf, 17, 4, 0},
      {y_bit_nth_msf, 17, 0, -1},
      // The whole width of unsigned long is scanned.
      {y_bit_nth_lsf, 1ul << 63, 31, 63},
      {y_bit_nth_msf, ~0ul, -1, 63},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(c.scan(c.mask, c.nth_bit), c.expected)
        << (c.scan == y_bit_nth_lsf ? "lsf " : "msf ") << std::hex << c.mask
        << " from " << std::dec << c.nth_bit;
}

TEST(BitScan, MatchesReferenceForEveryStartBit) {
  // Edge cases first: no bit, the lowest, all, the highest alone, and bits 0 and 31 together.
  std::vector<unsigned long> masks = {0,       1,           ~0ul,
                                      1ul << 63, 0x80000001ul, 0xf0f0ul};
  // A fixed seed gives the same masks in every run, so a failure can be repeated.
  std::mt19937_64 random(12);
  for (int i = 0; i < 300; ++i) {
    unsigned long mask = random();
    // Sparse masks too, so that long runs of clear bits are crossed.
    masks.push_back(i % 2 ? mask : mask & random() & random() & random());
  }
  for (unsigned long mask : masks) {
    // The range goes past both ends, from -3 to 66 with 64-bit longs, to cover the starts that
    // mean "from the beginning" and those with nothing left to scan.
    for (int nth = -3; nth <= kBits + 2; ++nth) {
      ASSERT_EQ(y_bit_nth_lsf(mask, nth), reference_lsf(mask, nth))
          << std::hex << mask << " from " << std::dec << nth;
      ASSERT_EQ(y_bit_nth_msf(mask, nth), reference_msf(mask, nth))
          << std::hex << mask << " from " << std::dec << nth;
    }
  }
}

// The count is the index of the highest set bit plus one, so 255 needs 8 and 256 needs 9. Zero is
// the exception and counts as 1.
TEST(BitScan, Storage) {
  const struct {
    unsigned long number;
    unsigned int bits;
  } kCases[] = {{0, 1},           {1, 1},   {2, 2},     {255, 8},
                {256, 9},         {0xfffffffful, 32},   {1ul << 32, 33},
                {~0ul, 64}};
  for (const auto &c : kCases)
    EXPECT_EQ(y_bit_storage(c.number), c.bits) << c.number;
}

// ---- refused calls ---------------------------------------------------------

// A call that fails an argument check: it must log exactly that check and
// give back the neutral value.
struct RefusedCall {
  const char *function;
  // Compared with the logged text, so it must repeat the library's check word for word.
  const char *expression;
  // A plain function pointer, so the lambdas in the tables cannot capture anything.
  bool (*returns_neutral_value)();
};

// The recorder is created for each call, so failures logged by earlier calls are not counted
// again.
void expect_refused(const RefusedCall &call) {
  ytest::LogRecorder log;
  EXPECT_TRUE(call.returns_neutral_value()) << call.function;
  EXPECT_TRUE(
      ytest::OneCheckFailed(log, "yutils", call.function, call.expression));
}

// ---- exit functions --------------------------------------------------------

void print_a() { std::fputs("a", stdout); }
void print_b() { std::fputs("b", stdout); }
// Only its address matters: the replaced __cxa_atexit recognizes it and refuses it, so the body
// does not run.
void never_registered() {}

TEST(AtExit, FunctionsRunAtExitNewestFirst) {
  // Runs in a child because std::exit ends the process. Code 3 shows that the exit was taken
  // rather than the return of 0, which is there only to give the lambda its result type. The
  // output buffer is flushed after the exit functions have run, so their text is captured.
  ytest::ChildResult child = ytest::run_in_child([] {
    y_atexit(print_a);
    y_atexit(print_b);
    std::exit(3);
    return 0;
  });
  EXPECT_EQ(child.exit_code, 3);
  EXPECT_EQ(child.out, "ba");
}

TEST(AtExit, NullFunctionFailsItsCheck) {
  ytest::LogRecorder log;
  y_atexit(nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(log, "yutils", "y_atexit", "func != NULL"));
}

TEST(AtExitDeath, RefusalIsFatal) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer registers exit functions itself, "
                  "past the stand-in that refuses them";
#endif
  EXPECT_DEATH(y_atexit(never_registered),
               ytest::exactly("\nYarvo-ERROR **: Could not register atexit() "
                              "function: Cannot allocate memory\naborting...\n"));
}

// ---- debug strings ---------------------------------------------------------

const YDebugKey kKeys[] = {
    {"alpha", 1}, {"beta", 2}, {"gamma", 4}, {"Delta", 8}, {"twice", 16},
    {"TWICE", 32},
};
// The sum of the six values above, 1 + 2 + 4 + 8 + 16 + 32.
constexpr unsigned int kAll = 63;

// Names match whole and without regard to case, and empty or unknown parts add nothing. "all"
// counts only as the entire string, so "all:beta" gives just 2. Only the first nkeys entries are
// looked at: "aLl" over 4 keys gives 1 + 2 + 4 + 8 = 15, and "gamma", the third key, is not found
// among 2.
TEST(DebugString, Table) {
  const struct {
    const char *string;
    unsigned int nkeys;
    unsigned int expected;
  } kCases[] = {
      {"all", 6, kAll},          {"ALL", 6, kAll},
      {"aLl", 4, 15},            {"all", 0, 0},
      {"alpha", 6, 1},           {"BETA", 6, 2},
      {"delta", 6, 8},           {"alpha:gamma", 6, 5},
      {":alpha", 6, 1},          {"alpha:", 6, 1},
      {"alpha::beta", 6, 3},     {"::", 6, 0},
      {"", 6, 0},                {"unknown", 6, 0},
      {"alpha:unknown:delta", 6, 9},
      {"alph", 6, 0},            {"alphax", 6, 0},
      {"all:beta", 6, 2},        {"gamma", 2, 0},
      // Every key that matches adds its value.
      {"twice", 6, 48},
  };
  for (const auto &c : kCases)
    EXPECT_EQ(y_parse_debug_string(c.string, kKeys, c.nkeys), c.expected)
        << '"' << c.string << "\" over " << c.nkeys << " keys";
}

TEST(DebugString, BadArgumentsFailTheirChecks) {
  const RefusedCall kCalls[] = {
      {"y_parse_debug_string", "string != NULL",
       [] { return y_parse_debug_string(nullptr, kKeys, 6) == 0u; }},
      {"y_parse_debug_string", "keys != NULL || nkeys == 0",
       [] { return y_parse_debug_string("alpha", nullptr, 6) == 0u; }},
  };
  for (const RefusedCall &call : kCalls) expect_refused(call);
  // A null table is accepted when the count is 0, the other half of the second check.
  EXPECT_EQ(y_parse_debug_string("alpha", nullptr, 0), 0u);
}

// ---- path names ------------------------------------------------------------

struct PathCase {
  const char *name;
  // The part after the last slash, empty when the name ends in one.
  const char *base;
  bool absolute;
  int skip;  // offset y_path_skip_root() returns, or -1 for NULL
  const char *dir;
};

// The directory loses all slashes at its end ("a///" gives "a") unless only the root is left, and
// a name without a slash gives ".". Skipping the root passes a single slash, so "//net" has offset
// 1 as well.
const PathCase kPaths[] = {
    {"", "", false, -1, "."},
    {"file", "file", false, -1, "."},
    {"/", "", true, 1, "/"},
    {"/usr", "usr", true, 1, "/"},
    {"/usr/lib", "lib", true, 1, "/usr"},
    {"/usr/lib/", "", true, 1, "/usr/lib"},
    {"//net", "net", true, 1, "/"},
    {"a/b", "b", false, -1, "a"},
    {"a//b", "b", false, -1, "a"},
    {"a///", "", false, -1, "a"},
    {"./x", "x", false, -1, "."},
    {"../x/", "", false, -1, "../x"},
    // No drive letters here: such a name is relative.
    {"c:/dir", "dir", false, -1, "c:"},
};

TEST(PathNames, Table) {
  for (const PathCase &c : kPaths) {
    SCOPED_TRACE(c.name);
    const char *base = y_basename(c.name);
    EXPECT_STREQ(base, c.base);
    // y_basename returns a pointer into its argument, not a new string, so there is nothing to
    // free. For "/usr/lib" the position is 8 - 3 = 5.
    EXPECT_EQ(base, c.name + std::strlen(c.name) - std::strlen(c.base))
        << "not a position inside the name";
    EXPECT_EQ(y_path_is_absolute(c.name), c.absolute ? TRUE : FALSE);
    EXPECT_EQ(y_path_skip_root(c.name), c.skip < 0 ? nullptr : c.name + c.skip);
    // In contrast to the base name, this is a new string that the caller frees.
    char *dir = y_dirname(c.name);
    EXPECT_STREQ(dir, c.dir);
    y_free(dir);
  }
}

TEST(PathNames, NullNamesFailTheirChecks) {
  const RefusedCall kCalls[] = {
      {"y_basename", "file_name != NULL",
       [] { return y_basename(nullptr) == nullptr; }},
      {"y_path_is_absolute", "file_name != NULL",
       [] { return y_path_is_absolute(nullptr) == FALSE; }},
      {"y_path_skip_root", "file_name != NULL",
       [] { return y_path_skip_root(nullptr) == nullptr; }},
      {"y_dirname", "file_name != NULL",
       [] { return y_dirname(nullptr) == nullptr; }},
      {"y_getenv", "variable != NULL",
       [] { return y_getenv(nullptr) == nullptr; }},
  };
  for (const RefusedCall &call : kCalls) expect_refused(call);
}

// ---- current directory and environment -------------------------------------

std::string make_temp_dir() {
  // A writable array, since mkdtemp replaces the X characters in place.
  char path[] = "/tmp/yutils-test-XXXXXX";
  // Aborts because the ASSERT macros can be used only in functions that return void.
  if (mkdtemp(path) == nullptr) std::abort();
  // If /tmp is a symbolic link, the current directory is reported by its resolved path, so the
  // comparison needs that form too.
  char *real = realpath(path, nullptr);
  std::string result = real;
  std::free(real);
  return result;
}

std::string current_dir() {
  char *dir = y_get_current_dir();
  std::string result = dir;
  y_free(dir);
  return result;
}

// Descends through levels of 60-character names from a new directory,
// checks the current directory at every level, and removes the tree.
void check_deep_tree(size_t min_length) {
  const std::string base = make_temp_dir();
  ASSERT_EQ(chdir(base.c_str()), 0);
  const std::string level(60, 'd');
  std::string expected = base;
  int depth = 0;
  // A level adds 61 characters, the slash included. From a base of 23 characters and a minimum of
  // 300, five levels lead to 328.
  while (expected.size() <= min_length) {
    ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
    // Each step uses a relative name. The full path would be refused by the system once it grows
    // past PATH_MAX.
    ASSERT_EQ(chdir(level.c_str()), 0);
    expected += "/" + level;
    ++depth;
    ASSERT_EQ(current_dir(), expected) << "at depth " << depth;
  }
  // Climbs before removing, so that each directory is empty and no longer current when rmdir is
  // called.
  for (; depth > 0; --depth) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(level.c_str()), 0);
  }
  // Leaves the tree before its base is removed, so later tests start in a directory that exists.
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_EQ(rmdir(base.c_str()), 0);
}

TEST(CurrentDir, PathsOfAnyLength) {
  check_deep_tree(300);
  // Beyond what the system call itself reports.
  check_deep_tree(PATH_MAX + 200);
}

TEST(CurrentDir, SlashWhenTheSystemCannotTell) {
  const std::string dir = make_temp_dir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Removing the directory while it is current makes getcwd fail, which leads to the "/" result.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  EXPECT_EQ(current_dir(), "/");
  ASSERT_EQ(chdir("/"), 0);
}

TEST(Environment, ValueAsIs) {
  ASSERT_EQ(setenv("YUTILS_TEST_VARIABLE", "value", 1), 0);
  // Compares pointers, not text: the value is the environment's own string, not a copy to be
  // freed.
  EXPECT_EQ(y_getenv("YUTILS_TEST_VARIABLE"), std::getenv("YUTILS_TEST_VARIABLE"));
  EXPECT_STREQ(y_getenv("YUTILS_TEST_VARIABLE"), "value");
  ASSERT_EQ(unsetenv("YUTILS_TEST_VARIABLE"), 0);
  EXPECT_EQ(y_getenv("YUTILS_TEST_VARIABLE"), nullptr);
}

// ---- user information ------------------------------------------------------
// The values are computed once per process, so each case runs in a child.

void set_or_unset(const char *variable, const char *value) {
  // Unsetting matters as much as setting, because a value inherited from the user's environment
  // would otherwise decide the result.
  if (value != nullptr)
    setenv(variable, value, 1);
  else
    unsetenv(variable);
}

// Prints the four values, one a line ("(null)" for none).
int print_user_info() {
  // The home directory is the one value that can be missing; without an entry the names become
  // "somebody" and "Unknown", and the temporary directory falls back to ".".
  const char *home = y_get_home_dir();
  std::printf("%s\n%s\n%s\n%s\n", y_get_user_name(), y_get_real_name(),
              home != nullptr ? home : "(null)", y_get_tmp_dir());
  return 0;
}

struct TmpCase {
  // nullptr means that the variable is unset.
  const char *tmpdir, *tmp, *temp;
  const char *expected;
};

TEST(UserInfo, TemporaryDirectoryFromTheFirstVariableSet) {
  const TmpCase kCases[] = {
      {"/t1", "/t2", "/t3", "/t1"},
      {nullptr, "/t2", "/t3", "/t2"},
      {nullptr, nullptr, "/t3", "/t3"},
      {nullptr, nullptr, nullptr, "."},
  };
  for (const TmpCase &c : kCases) {
    ytest::ChildResult child = ytest::run_in_child([&] {
      // The variables must be in place before the first getter call, which fixes the value for the
      // rest of the process.
      set_or_unset("TMPDIR", c.tmpdir);
      set_or_unset("TMP", c.tmp);
      set_or_unset("TEMP", c.temp);
      std::fputs(y_get_tmp_dir(), stdout);
      return 0;
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, c.expected);
  }
}

struct EntryCase {
  Passwd mode;
  const char *home;  // the HOME variable, or nullptr for unset
  const char *gecos;
  const char *expected;  // user, real name, home, tmp dir; one a line
};

TEST(UserInfo, FromEnvironmentAndPasswordEntry) {
  const std::string long_name(5000, 'n');
  // Kept in named strings because the table below stores only their c_str() pointers.
  const std::string long_gecos = long_name + ",x";
  const std::string long_expected = "ann\n" + long_name + "\n/home/ann\n/tmp/t\n";
  // HOME wins over the entry's directory. The real name ends at the first comma, so ",leading
  // comma" gives an empty one, which is not the same as "Unknown" for a missing entry.
  const EntryCase kCases[] = {
      {Passwd::kEntry, nullptr, "Ann Example,Room 7,555-0100",
       "ann\nAnn Example\n/home/ann\n/tmp/t\n"},
      {Passwd::kEntry, "/var/h", "Ann Example",
       "ann\nAnn Example\n/var/h\n/tmp/t\n"},
      {Passwd::kEntry, nullptr, ",leading comma", "ann\n\n/home/ann\n/tmp/t\n"},
      {Passwd::kEntry, nullptr, "", "ann\n\n/home/ann\n/tmp/t\n"},
      // An entry larger than the first buffer offered for it.
      {Passwd::kEntry, nullptr, long_gecos.c_str(), long_expected.c_str()},
      {Passwd::kNoEntry, nullptr, "", "somebody\nUnknown\n(null)\n/tmp/t\n"},
      {Passwd::kNoEntry, "/var/h", "", "somebody\nUnknown\n/var/h\n/tmp/t\n"},
  };
  for (const EntryCase &c : kCases) {
    SCOPED_TRACE(c.gecos);
    ytest::ChildResult child = ytest::run_in_child([&] {
      // Set in the child only, so the parent keeps answering from the real database.
      passwd_mode = c.mode;
      fake_name = "ann";
      fake_gecos = c.gecos;
      fake_dir = "/home/ann";
      set_or_unset("HOME", c.home);
      setenv("TMPDIR", "/tmp/t", 1);
      return print_user_info();
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, c.expected);
  }
}

TEST(UserInfo, RealEntryOfTheUser) {
  ytest::ChildResult child = ytest::run_in_child([] {
    std::fputs(y_get_user_name(), stdout);
    return 0;
  });
  // The mode is still kReal here, so the child's answer went through the forwarding branch and
  // must match the system's own entry for this user.
  const passwd *entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(child.out, entry->pw_name);
}

TEST(UserInfo, ComputedOnceAndKept) {
  ytest::ChildResult child = ytest::run_in_child([] {
    setenv("TMPDIR", "/first", 1);
    setenv("HOME", "/home/first", 1);
    const char *tmp = y_get_tmp_dir();
    const char *home = y_get_home_dir();
    setenv("TMPDIR", "/second", 1);
    setenv("HOME", "/home/second", 1);
    // Pointer equality shows that the second calls return the stored strings. The new variables
    // are ignored, and the child prints 1 after the two first values.
    bool same = y_get_tmp_dir() == tmp && y_get_home_dir() == home;
    std::printf("%s %s %d", tmp, home, same);
    return 0;
  });
  EXPECT_EQ(child.out, "/first /home/first 1");
}

// ---- program name ----------------------------------------------------------

TEST(ProgramName, SetKeepsACopy) {
  // Holds only if nothing in this process has set a program name before.
  EXPECT_EQ(y_get_prgname(), nullptr);
  char name[] = "first";
  y_set_prgname(name);
  // Changing the caller's array afterwards must not show in the stored name.
  name[0] = 'F';
  EXPECT_STREQ(y_get_prgname(), "first");
  y_set_prgname("second");
  EXPECT_STREQ(y_get_prgname(), "second");
  y_set_prgname(nullptr);
  EXPECT_EQ(y_get_prgname(), nullptr);
}

// ---- threads ---------------------------------------------------------------

void *read_user_info(void *) {
  // Writers and readers overlap on purpose, so that a missing lock has many chances to show. All
  // threads store the same name, which keeps the final value predictable.
  for (int i = 0; i < 100; ++i) {
    y_set_prgname("racer");
    (void)y_get_prgname();
  }
  // The cast only fits the string into the thread's result type; nobody writes through it.
  return const_cast<char *>(y_get_user_name());
}

TEST(UtilsThreads, GettersAgreeAcrossThreads) {
  // Has to come before the first thread is created, so that the library already locks when they
  // start.
  ytest::enable_threads();
  pthread_t threads[8];
  for (pthread_t &thread : threads)
    ASSERT_EQ(pthread_create(&thread, nullptr, read_user_info, nullptr), 0);
  std::vector<void *> names;
  for (pthread_t thread : threads) {
    void *name = nullptr;
    pthread_join(thread, &name);
    names.push_back(name);
  }
  // The same pointer from all eight threads means that the user name was computed once and shared,
  // even when several asked for it at the same time.
  for (void *name : names) EXPECT_EQ(name, y_get_user_name());
  EXPECT_STREQ(y_get_prgname(), "racer");
}

}  // namespace
