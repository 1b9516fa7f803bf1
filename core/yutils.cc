// Version data, bit scans, exit functions, debug strings, path names, the
// environment, the user's information and the program name. The utils lock
// guards the user information (computed once) and the program name.
#include <pwd.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/yarvo.h"
#include "strings/ystrfuncs.hh"

namespace {

// Answers small queries about bits, flag strings, paths and the process environment. The path and
// bit functions work on their arguments alone, while the four user getters share one lazily filled
// record: the first of them to run computes every field under the lock, and later calls only read
// it. The program name is the other shared state and, unlike the record, can be replaced at any
// time.
constexpr char kModuleName[] = "yutils";

constexpr int kLongBits = std::numeric_limits<unsigned long>::digits;

YStaticMutex utils_lock = Y_STATIC_MUTEX_INIT;

// Guarded by utils_lock; filled once, then kept for the life of the process.
struct UserInfo {
  bool computed;
  char *tmp_dir;
  char *user_name;
  char *real_name;
  char *home_dir;
};
UserInfo user_info = {};

// Guarded by utils_lock.
char *program_name = nullptr;

// ---- debug strings -----------------------------------------------------

unsigned int all_key_values(const YDebugKey *keys, unsigned int nkeys) {
  unsigned int result = 0;
  for (unsigned int i = 0; i < nkeys; ++i) result |= keys[i].value;
  return result;
}

// Keys that share a name all contribute, since the loop goes on after a match; a name that matches
// no key yields 0 and is silently ignored.
unsigned int matching_key_values(const char *name, const YDebugKey *keys,
                                 unsigned int nkeys) {
  unsigned int result = 0;
  for (unsigned int i = 0; i < nkeys; ++i)
    if (y_strcasecmp(name, keys[i].key) == 0) result |= keys[i].value;
  return result;
}

// ---- path names --------------------------------------------------------

bool is_absolute(const char *file_name) { return file_name[0] == '/'; }

// ---- user information --------------------------------------------------

char *copy_of_first_set(const char *const names[], size_t count) {
  // A variable that is set but empty still counts as set, so it ends the search and yields an
  // empty string.
  for (size_t i = 0; i < count; ++i)
    if (const char *value = std::getenv(names[i])) return y_strdup(value);
  return nullptr;
}

// Looks the user's password entry up with a buffer that grows until the
// entry fits, and copies the fields the user information keeps.
void read_password_entry(UserInfo &info) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, hence the fallback size.
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
  passwd entry;
  passwd *found = nullptr;
  char *buffer = nullptr;
  for (;;) {
    buffer = static_cast<char *>(y_realloc(buffer, size));
    // The strings in entry point into buffer, so they must be copied before the buffer is freed.
    // Only ERANGE is retried; after another error, or when the user has no entry, found is NULL
    // and the fields stay as they were.
    int error = getpwuid_r(getuid(), &entry, buffer, size, &found);
    if (error != ERANGE) break;
    size *= 2;
  }
  if (found != nullptr) {
    info.user_name = y_strdup(entry.pw_name);
    info.real_name = y_strdup(entry.pw_gecos);
    // A home directory already taken from HOME wins over the password entry.
    if (info.home_dir == nullptr) info.home_dir = y_strdup(entry.pw_dir);
  }
  y_free(buffer);
}

// Names on this platform need no normalisation (no drive letters).
void compute_user_info(UserInfo &info) {
  static constexpr const char *kTmpVariables[] = {"TMPDIR", "TMP", "TEMP"};
  info.tmp_dir = copy_of_first_set(kTmpVariables, std::size(kTmpVariables));
  if (info.tmp_dir == nullptr) info.tmp_dir = y_strdup(".");
  static constexpr const char *kHomeVariable[] = {"HOME"};
  // Must run before read_password_entry, which fills home_dir only while it is NULL. With neither
  // source it stays NULL, as there is no default for it.
  info.home_dir = copy_of_first_set(kHomeVariable, 1);
  read_password_entry(info);
  if (info.user_name == nullptr) info.user_name = y_strdup("somebody");
  if (info.real_name == nullptr) info.real_name = y_strdup("Unknown");
  // The real name ends at the first comma of the field: "Full Name,Room 5" becomes "Full Name".
  if (char *comma = std::strchr(info.real_name, ',')) *comma = '\0';
  info.computed = true;
}

// The reference may be used after the lock is released because nothing writes the record once
// computed is set.
const UserInfo &user_info_computed() {
  yarvo::internal::LockGuard guard(utils_lock);
  if (!user_info.computed) compute_user_info(user_info);
  return user_info;
}

}  // namespace

// ---- public interface --------------------------------------------------

extern "C" {

const unsigned int YARVO_MAJOR_VERSION = YARVO_VERSION_MAJOR;
const unsigned int YARVO_MINOR_VERSION = YARVO_VERSION_MINOR;
const unsigned int YARVO_MICRO_VERSION = YARVO_VERSION_MICRO;
const unsigned int YARVO_INTERFACE_AGE = YARVO_VERSION_INTERFACE_AGE;
const unsigned int YARVO_BINARY_AGE = YARVO_VERSION_BINARY_AGE;

int y_bit_nth_lsf(unsigned long mask, int nth_bit) {
  // Nothing lies above the top bit, and returning here also keeps the shift below the word's
  // width, where it would be undefined.
  if (nth_bit >= kLongBits - 1) return -1;
  const int first = nth_bit < 0 ? 0 : nth_bit + 1;
  // Clears the bits up to and including nth_bit. For mask 22 (binary 10110) and nth_bit 1, first
  // is 2, 10100 remains and the result is 2.
  const unsigned long candidates = mask & (~0ul << first);
  return candidates == 0 ? -1 : std::countr_zero(candidates);
}

int y_bit_nth_msf(unsigned long mask, int nth_bit) {
  // The search covers bits strictly below end; a negative or too large nth_bit means the whole
  // word.
  const int end = nth_bit < 0 || nth_bit > kLongBits ? kLongBits : nth_bit;
  if (end == 0) return -1;
  // A full-width shift would be undefined, so that case uses the mask as it is. For mask 22 and
  // nth_bit 4, the bits below 4 leave 6 (binary 110), whose highest bit is 2.
  const unsigned long candidates =
      end == kLongBits ? mask : mask & ((1ul << end) - 1);
  return candidates == 0 ? -1 : std::bit_width(candidates) - 1;
}

unsigned int y_bit_storage(unsigned long number) {
  // Zero counts as needing one bit; 5 (binary 101) needs 3.
  return number == 0 ? 1u : static_cast<unsigned int>(std::bit_width(number));
}

void y_atexit(YVoidFunc func) {
  Y_RETURN_IF_FAIL(func != NULL);

  if (std::atexit(func) == 0) return;
  if (const char *reason = y_strerror(errno))
    y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_ERROR,
          "Could not register atexit() function: %s", reason);
}

unsigned int y_parse_debug_string(const char *string, const YDebugKey *keys,
                                  unsigned int nkeys) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(keys != NULL || nkeys == 0, 0);

  // "all" is special only as the entire string; inside a list such as "all:x" it is looked up like
  // other names.
  if (y_strcasecmp(string, "all") == 0) return all_key_values(keys, nkeys);
  char *copy = y_strdup(string);
  unsigned int result = 0;
  char *name = copy;
  for (;;) {
    char *colon = std::strchr(name, ':');
    if (colon != nullptr) *colon = '\0';
    // Empty names, as from "a::b" or a trailing colon, are skipped.
    if (name[0] != '\0') result |= matching_key_values(name, keys, nkeys);
    if (colon == nullptr) break;
    name = colon + 1;
  }
  y_free(copy);
  return result;
}

// The result points into file_name and is not a copy; "dir/" gives an empty string.
const char *y_basename(const char *file_name) {
  Y_RETURN_VAL_IF_FAIL(file_name != NULL, NULL);

  const char *last_slash = std::strrchr(file_name, '/');
  return last_slash != nullptr ? last_slash + 1 : file_name;
}

int y_path_is_absolute(const char *file_name) {
  Y_RETURN_VAL_IF_FAIL(file_name != NULL, FALSE);

  return is_absolute(file_name) ? TRUE : FALSE;
}

const char *y_path_skip_root(const char *file_name) {
  Y_RETURN_VAL_IF_FAIL(file_name != NULL, NULL);

  // Drops one slash only, so "//usr" gives "/usr"; a relative path gives NULL.
  return is_absolute(file_name) ? file_name + 1 : nullptr;
}

char *y_dirname(const char *file_name) {
  Y_RETURN_VAL_IF_FAIL(file_name != NULL, NULL);

  const char *end = std::strrchr(file_name, '/');
  if (end == nullptr) return y_strdup(".");
  while (end > file_name && *end == '/') --end;
  // end now rests on the last character to keep, hence the + 1. "a//b" steps back to the "a" and
  // gives "a"; "/usr" stops at the start and gives "/".
  const auto length = static_cast<size_t>(end - file_name) + 1;
  return yarvo::internal::copy_piece(file_name, length);
}

char *y_get_current_dir(void) {
  size_t size = 256;
  char *buffer = nullptr;
  const char *found;
  for (;;) {
    buffer = static_cast<char *>(y_realloc(buffer, size));
    found = getcwd(buffer, size);
    if (found != nullptr || errno != ERANGE) break;
    size *= 2;
  }
  // Failures other than a short buffer fall back to "/", so the caller gets a string of its own to
  // free either way.
  char *result = y_strdup(found != nullptr && found[0] != '\0' ? found : "/");
  y_free(buffer);
  return result;
}

const char *y_getenv(const char *variable) {
  Y_RETURN_VAL_IF_FAIL(variable != NULL, NULL);

  return std::getenv(variable);
}

const char *y_get_user_name(void) { return user_info_computed().user_name; }

const char *y_get_real_name(void) { return user_info_computed().real_name; }

const char *y_get_home_dir(void) { return user_info_computed().home_dir; }

const char *y_get_tmp_dir(void) { return user_info_computed().tmp_dir; }

const char *y_get_prgname(void) {
  yarvo::internal::LockGuard guard(utils_lock);
  return program_name;
}

void y_set_prgname(const char *prgname) {
  // Copying before the lock and freeing after it keeps the locked part to the pointer swap. The
  // getter returns the stored pointer itself, so a name obtained from it lasts only until the next
  // set.
  char *copy = y_strdup(prgname);
  char *previous;
  {
    yarvo::internal::LockGuard guard(utils_lock);
    previous = program_name;
    program_name = copy;
  }
  y_free(previous);
}

}  // extern "C"
