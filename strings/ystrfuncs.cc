// String duplication, concatenation and formatted printing into new blocks,
// sized by a one-pass upper bound of the formatted length; the string
// utilities: number conversion, error and signal texts, in-place edits,
// comparison, escaping, splitting and joining. Only the per-thread signal
// text is shared state, and it is private to each thread.
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ycheck.hh"
#include "core/yarvo.h"
#include "strings/ystrfuncs.hh"

namespace {

constexpr char kModuleName[] = "ystrfuncs";

// A first allocation larger than this is not worth the guess; texts that
// need more are sized exactly by a second formatting pass.
constexpr unsigned int kLargestFirstGuess = 1u << 20;

// The magnitude is formed in unsigned arithmetic, so INT_MIN has a defined result too: 0u minus
// 2147483648 gives 2147483648, where negating the int would overflow.
unsigned int absolute_value(int value) {
  auto magnitude = static_cast<unsigned int>(value);
  return value < 0 ? 0u - magnitude : magnitude;
}

// How the walk measures a "%s" argument: the exported bound takes its whole
// length; the library's own formatting reads no further than a precision
// allows, since under a precision the argument may be an array without a
// NUL.
enum class StringMeasure { kWhole, kWithinPrecision };

// precision is negative when none was given.
size_t string_length(const char *string, StringMeasure measure,
                     long precision) {
  // strnlen stops after precision bytes even if it met no NUL, which is what keeps an unterminated
  // array under "%.5s" from being read past its fifth byte.
  if (measure == StringMeasure::kWithinPrecision && precision >= 0)
    return strnlen(string, static_cast<size_t>(precision));
  return std::strlen(string);
}

// Walks one conversion after its "%" and adds its share to *count. Returns
// the position behind the conversion, or NULL when the format ended.
const char *walk_conversion(const char *p, va_list *args, unsigned int *count,
                            bool *positional, StringMeasure measure) {
  // These four hold the state of a single conversion. *positional instead belongs to the caller,
  // so once set it also governs the conversions that follow.
  bool is_long = false;
  bool extra_long = false;
  bool in_precision = false;
  long precision = -1;
  for (;; ++p) {
    const char c = *p;
    if (c == '\0') return nullptr;
    switch (c) {
      case '%':
        *count += 1;
        return p + 1;
      case 'c':
        if (!*positional) (void)va_arg(*args, int);
        *count += 1;
        return p + 1;
      case 's': {
        // A null argument, or a positional one that cannot be read, is counted as a nominal 16
        // characters.
        const char *string =
            *positional ? nullptr : va_arg(*args, const char *);
        *count += string != nullptr
                      ? static_cast<unsigned int>(
                            string_length(string, measure, precision))
                      : 16;
        return p + 1;
      }
      // The length modifiers decide which type va_arg takes, since a wrong type would put every
      // later argument out of step. The share is a flat 32 or 64 whatever the value; a width or
      // precision was already added when its digits were met.
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        if (!*positional) {
          if (extra_long)
            (void)va_arg(*args, long long);
          else if (is_long)
            (void)va_arg(*args, long);
          else
            (void)va_arg(*args, int);
        }
        *count += extra_long ? 64 : 32;
        return p + 1;
      case 'D': case 'O': case 'U':
        if (!*positional) (void)va_arg(*args, int);
        *count += 32;
        return p + 1;
      case 'e': case 'E': case 'f': case 'g': case 'G':
        // The platform formatter takes a long double for "L", "q" and "ll".
        if (!*positional) {
          if (extra_long)
            (void)va_arg(*args, long double);
          else
            (void)va_arg(*args, double);
        }
        *count += extra_long ? 64 : 32;
        return p + 1;
      case 'p': case 'n':
        if (!*positional) (void)va_arg(*args, void *);
        *count += 32;
        return p + 1;
      case '*': {
        // A negative width means left alignment in a field of that magnitude, hence the absolute
        // value. A negative precision is stored as it is and so counts as none given, which is the
        // printf rule.
        const int value = *positional ? 0 : va_arg(*args, int);
        *count += absolute_value(value);
        if (in_precision) precision = value;
        break;
      }
      case '1': case '2': case '3': case '4': case '5':
      case '6': case '7': case '8': case '9': {
        // Digits of a width and of a precision are both added. "%10.3f" adds 10, then 3, then 32
        // at the "f", so with the starting 1 for the NUL the bound is 46.
        char *end = nullptr;
        const long number = std::strtol(p, &end, 10);
        *count += static_cast<unsigned int>(number);
        if (in_precision) precision = number;
        // The loop's own ++p follows, so p must rest on the last digit for the next character to
        // be examined.
        p = end - 1;
        break;
      }
      case '.':
        // A period alone is a precision of 0.
        in_precision = true;
        // Digits or a "*" that come next replace this value, and in_precision tells them apart
        // from a width.
        precision = 0;
        break;
      // One "l" selects long and a second one long long, so "%lld" reaches the "d" with both flags
      // set.
      case 'l':
        if (is_long)
          extra_long = true;
        else
          is_long = true;
        break;
      case 'L': case 'q':
        is_long = true;
        extra_long = true;
        break;
      case '$':
        // Positional arguments are not read in format order; the walk stops
        // reading arguments rather than read them with the wrong types.
        *positional = true;
        break;
      // Flags such as "-", "+" or a leading "0" take no argument and add nothing; the walk goes on
      // to the next character.
      default:
        break;
    }
  }
}

// Adds up literal characters and the share of each conversion, starting from 1 for the NUL. The
// sum is an unsigned int and can wrap around on huge widths.
unsigned int upper_bound(const char *format, va_list args,
                         StringMeasure measure) {
  // The walk reads from its own copy, so the caller's args can still be used for the formatting
  // itself. The local also makes &walk a true va_list pointer on platforms where va_list is an
  // array type and a parameter of it decays.
  va_list walk;
  va_copy(walk, args);
  unsigned int count = 1;
  bool positional = false;
  const char *p = format;
  while (p != nullptr && *p != '\0') {
    if (*p != '%') {
      ++count;
      ++p;
      continue;
    }
    // A lone "%" at the very end starts no conversion, so the walk stops here.
    if (p[1] == '\0') break;
    p = walk_conversion(p + 1, &walk, &count, &positional, measure);
  }
  va_end(walk);
  return count;
}

// ---- string utilities ----------------------------------------------------

constexpr char kDefaultDelimiters[] = "_-|> <.";
// Large enough for the longest text: "unknown signal (-2147483648)" is 28 characters and a NUL.
constexpr unsigned int kSignalTextSize = 64;

// The slot under which each thread keeps its own text buffer, filled on that thread's first
// unknown signal.
YStaticPrivate unknown_signal_text = Y_STATIC_PRIVATE_INIT;

// The "C" numeric conventions as a locale object, so that converting with
// them changes nothing process-wide. Created once, never released.
locale_t c_numeric_locale() {
  // A function-local static is initialized exactly once, even when several threads arrive here
  // together.
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return locale;
}

struct SignalText {
  int signum;
  const char *text;
};

// Each text goes with the signal it names, at the platform's numbers.
constexpr SignalText kSignalTexts[] = {
    {SIGHUP, "Hangup"},
    {SIGINT, "Interrupt"},
    {SIGQUIT, "Quit"},
    {SIGILL, "Illegal instruction"},
    {SIGTRAP, "Trace/breakpoint trap"},
    {SIGABRT, "IOT trap/Abort"},
    {SIGFPE, "Floating point exception"},
    {SIGKILL, "Killed"},
    {SIGBUS, "Bus error"},
    {SIGSEGV, "Segmentation fault"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Alarm clock"},
    {SIGTERM, "Terminated"},
    {SIGUSR1, "User defined signal 1"},
    {SIGUSR2, "User defined signal 2"},
    {SIGCHLD, "Child exited"},
};

// Returns NULL for a signal outside the table, which y_strsignal takes as its cue to build a text.
const char *signal_text(int signum) {
  for (const SignalText &entry : kSignalTexts)
    if (entry.signum == signum) return entry.text;
  return nullptr;
}

// The <cctype> functions accept only unsigned char values and EOF, so a plain char that may be
// negative has to be cast first.
bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)); }
bool is_lower(char c) { return std::islower(static_cast<unsigned char>(c)); }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// Upper-case letters fold to their lower-case value; every other byte
// keeps its value as a signed char.
int folded(char c) {
  // "A" is 65 and folds to 97, the value "a" already has, so the two compare equal.
  return is_upper(c) ? static_cast<unsigned char>(c) + 32
                     : static_cast<signed char>(c);
}

// Settles a comparison at the point where one string ended. The NUL counts as 0, so "ab" against
// "abc" gives 0 - 99 = -99, and two strings ending together give 0.
int unsigned_difference(const char *s1, const char *s2) {
  return static_cast<unsigned char>(*s1) - static_cast<unsigned char>(*s2);
}

}  // namespace

extern "C" {

char *y_strdup(const char *str) {
  if (str == nullptr) return nullptr;
  const size_t size = std::strlen(str) + 1;
  auto *copy = static_cast<char *>(y_malloc(size));
  std::memcpy(copy, str, size);
  return copy;
}

void *y_memdup(const void *mem, unsigned int byte_size) {
  if (mem == nullptr) return nullptr;
  void *copy = y_malloc(byte_size);
  // A null block from y_malloc is passed on to the caller with nothing copied into it.
  if (copy != nullptr) std::memcpy(copy, mem, byte_size);
  return copy;
}

char *y_strndup(const char *str, unsigned int n) {
  if (str == nullptr) return nullptr;
  // The block always has n + 1 bytes, however short str is. The sum is taken in unsigned long
  // because in unsigned int the largest n would wrap to 0.
  auto *copy = static_cast<char *>(y_malloc(static_cast<unsigned long>(n) + 1));
  // strncpy reads at most n bytes of str and fills the remainder with NULs, but writes no NUL when
  // str has n or more characters; the next line supplies it.
  std::strncpy(copy, str, n);
  copy[n] = '\0';
  return copy;
}

char *y_strnfill(unsigned int length, char fill_char) {
  auto *text =
      static_cast<char *>(y_malloc(static_cast<unsigned long>(length) + 1));
  // Only length bytes are filled; the last byte of the block is kept for the NUL.
  std::memset(text, fill_char, length);
  text[length] = '\0';
  return text;
}

// The result includes room for the NUL. Strings are measured to their end even under a precision,
// so each "%s" argument must be NUL-terminated here.
unsigned int y_printf_string_upper_bound(const char *format, va_list args) {
  return upper_bound(format, args, StringMeasure::kWhole);
}

// Formats into a block of the estimated size and, if that was too small, once more into a block of
// the exact size. The bound therefore decides only how often a second pass is needed, not whether
// the text is complete. The caller owns the result.
char *y_strdup_vprintf(const char *format, va_list args) {
  unsigned int size =
      upper_bound(format, args, StringMeasure::kWithinPrecision);
  if (size > kLargestFirstGuess) size = kLargestFirstGuess;
  if (size == 0) size = 1;  // a bound that wrapped around
  auto *text = static_cast<char *>(y_malloc(size));

  va_list first;
  // vsnprintf uses up the list it is given, and a second pass may need the arguments again, so
  // each pass gets a fresh copy.
  va_copy(first, args);
  const int length = std::vsnprintf(text, size, format, first);
  va_end(first);
  // A negative length means the formatting failed; the caller then gets an empty string rather
  // than NULL.
  if (length < 0) {
    text[0] = '\0';
    return text;
  }
  // The bound undercounts some conversions (wide strings, huge floating
  // values): format again into the exact size.
  if (static_cast<unsigned int>(length) >= size) {
    // Widened before adding 1, since INT_MAX + 1 would overflow an int.
    const unsigned long exact = static_cast<unsigned long>(length) + 1;
    text = static_cast<char *>(y_realloc(text, exact));
    va_list second;
    va_copy(second, args);
    std::vsnprintf(text, exact, format, second);
    va_end(second);
  }
  return text;
}

char *y_strdup_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = y_strdup_vprintf(format, args);
  va_end(args);
  return text;
}

// Walks the arguments twice, first to add up the lengths and then to copy, so the block is
// allocated once. The list must end with a null pointer, which is what stops both loops.
char *y_strconcat(const char *string1, ...) {
  Y_RETURN_VAL_IF_FAIL(string1 != NULL, nullptr);

  size_t size = std::strlen(string1) + 1;
  va_list args;
  va_start(args, string1);
  for (const char *s = va_arg(args, const char *); s != nullptr;
       s = va_arg(args, const char *))
    size += std::strlen(s);
  va_end(args);

  auto *text = static_cast<char *>(y_malloc(size));
  char *end = text;
  // end moves along with each piece, so no append has to search for the end of the text again. The
  // NUL is written once, after the last piece.
  auto append = [&end](const char *s) {
    const size_t length = std::strlen(s);
    std::memcpy(end, s, length);
    end += length;
  };
  append(string1);
  // The first walk used the list up; after va_end it may be started again from string1.
  va_start(args, string1);
  for (const char *s = va_arg(args, const char *); s != nullptr;
       s = va_arg(args, const char *))
    append(s);
  va_end(args);
  *end = '\0';
  return text;
}

int y_snprintf(char *string, unsigned long n, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The result is the length the full text would have, so a value of n or more tells the caller
  // that the output was cut.
  const int result = std::vsnprintf(string, n, format, args);
  va_end(args);
  return result;
}

// Uses up args; a caller that needs the list again must pass a copy.
int y_vsnprintf(char *string, unsigned long n, const char *format,
                va_list args) {
  return std::vsnprintf(string, n, format, args);
}

// ---- string utilities ----------------------------------------------------

double y_strtod(const char *nptr, char **endptr) {
  Y_RETURN_VAL_IF_FAIL(nptr != NULL, 0.0);

  char *end = nullptr;
  const double value = std::strtod(nptr, &end);
  // Text left over may only mean that the current locale has another decimal point. With a comma
  // locale "1.5" stops after "1"; the "C" attempt reads all three characters and wins.
  if (*end != '\0') {
    // The second attempt can set errno, so the first one's value is kept and put back when the
    // first result stands.
    const int first_errno = errno;
    char *c_end = nullptr;
    const double c_value = strtod_l(nptr, &c_end, c_numeric_locale());
    // The "C" reading is taken only if it got strictly further; on a tie the current locale's
    // value is returned.
    if (c_end > end) {
      if (endptr != nullptr) *endptr = c_end;
      return c_value;
    }
    errno = first_errno;
  }
  if (endptr != nullptr) *endptr = end;
  return value;
}

// The text belongs to the C library and may be overwritten by a later call, so it must not be
// freed.
const char *y_strerror(int errnum) { return std::strerror(errnum); }

// Known signals return constant text. Any other number is printed into the calling thread's
// buffer, which the thread's next unknown signal overwrites. The caller must free neither.
const char *y_strsignal(int signum) {
  if (const char *text = signal_text(signum)) return text;
  auto *buffer =
      static_cast<char *>(y_static_private_get(&unknown_signal_text));
  if (buffer == nullptr) {
    buffer = static_cast<char *>(y_malloc(kSignalTextSize));
    // The buffer is stored in the slot along with y_free as its release function, so later calls
    // in this thread reuse it.
    y_static_private_set(&unknown_signal_text, buffer, y_free);
  }
  std::snprintf(buffer, kSignalTextSize, "unknown signal (%d)", signum);
  return buffer;
}

// Edits the string in place, so it must be writable. Which bytes count as letters follows the
// current locale, and the shift of 32 is the ASCII distance between the cases.
void y_strdown(char *string) {
  Y_RETURN_IF_FAIL(string != NULL);
  for (char *p = string; *p != '\0'; ++p)
    if (is_upper(*p)) *p = static_cast<char>(*p + 32);
}

void y_strup(char *string) {
  Y_RETURN_IF_FAIL(string != NULL);
  for (char *p = string; *p != '\0'; ++p)
    if (is_lower(*p)) *p = static_cast<char>(*p - 32);
}

void y_strreverse(char *string) {
  Y_RETURN_IF_FAIL(string != NULL);
  // Without this return, high would start one byte before the string.
  if (*string == '\0') return;
  char *low = string;
  char *high = string + std::strlen(string) - 1;
  // The ends are swapped until they meet; with an odd length the middle character stays where it
  // is.
  while (low < high) {
    const char c = *low;
    *low++ = *high;
    *high-- = c;
  }
}

int y_strcasecmp(const char *s1, const char *s2) {
  Y_RETURN_VAL_IF_FAIL(s1 != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(s2 != NULL, 0);
  // The loop ends when either string does, and the bytes at that point then decide, so a string
  // sorts after its own prefix whatever the case.
  for (; *s1 != '\0' && *s2 != '\0'; ++s1, ++s2) {
    const int c1 = folded(*s1);
    const int c2 = folded(*s2);
    if (c1 != c2) return c1 - c2;
  }
  return unsigned_difference(s1, s2);
}

int y_strncasecmp(const char *s1, const char *s2, unsigned int n) {
  Y_RETURN_VAL_IF_FAIL(s1 != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(s2 != NULL, 0);
  for (; n != 0 && *s1 != '\0' && *s2 != '\0'; --n, ++s1, ++s2) {
    const int c1 = folded(*s1);
    const int c2 = folded(*s2);
    if (c1 != c2) return c1 - c2;
  }
  // When n runs out the strings are equal as far as asked, and the bytes at s1 and s2 lie outside
  // the range and must not be read.
  return n != 0 ? unsigned_difference(s1, s2) : 0;
}

// Replaces each character found in delimiters, or in the default set when that is NULL. The edit
// is in place, and the same pointer is returned so that calls can be nested.
char *y_strdelimit(char *string, const char *delimiters, char new_delimiter) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  if (delimiters == nullptr) delimiters = kDefaultDelimiters;
  for (char *p = string; *p != '\0'; ++p)
    if (std::strchr(delimiters, *p) != nullptr) *p = new_delimiter;
  return string;
}

// Doubles the backslashes and leaves all other characters alone. The result is a new block in
// either case, so the caller can free it without asking whether anything was escaped.
char *y_strescape(const char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  size_t backslashes = 0;
  for (const char *p = string; *p != '\0'; ++p)
    if (*p == '\\') ++backslashes;
  if (backslashes == 0) return y_strdup(string);

  // One extra byte for each backslash: the three characters a\b need 3 + 1 + 1 = 5 bytes.
  auto *copy =
      static_cast<char *>(y_malloc(std::strlen(string) + backslashes + 1));
  char *out = copy;
  for (const char *p = string; *p != '\0'; ++p) {
    if (*p == '\\') *out++ = '\\';
    *out++ = *p;
  }
  *out = '\0';
  return copy;
}

char *y_strchug(char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  const char *start = string;
  while (*start != '\0' && is_space(*start)) ++start;
  // Source and target overlap, which rules out memcpy. The text moves down instead of the pointer
  // moving up, so string stays valid for freeing, and the extra byte carries the NUL along.
  std::memmove(string, start, std::strlen(start) + 1);
  return string;
}

char *y_strchomp(char *string) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  // The length is checked before each look at the last character, so a string of nothing but
  // spaces shrinks to empty without reading in front of it.
  size_t length = std::strlen(string);
  while (length > 0 && is_space(string[length - 1])) string[--length] = '\0';
  return string;
}

// Returns a new NULL-terminated vector, to be released with y_strfreev. max_tokens limits the
// cuts, and whatever is left becomes one more piece: "a,b,c" with a limit of 2 gives "a", "b" and
// "c", and with 1 gives "a" and "b,c". A value below 1 means no practical limit.
char **y_strsplit(const char *string, const char *delimiter, int max_tokens) {
  Y_RETURN_VAL_IF_FAIL(string != NULL, nullptr);
  Y_RETURN_VAL_IF_FAIL(delimiter != NULL, nullptr);
  // An empty delimiter matches everywhere and would never advance.
  Y_RETURN_VAL_IF_FAIL(delimiter[0] != '\0', nullptr);
  if (max_tokens < 1) max_tokens = INT_MAX;

  // Pieces are prepended, so the list holds them last first.
  YSList *pieces = nullptr;
  unsigned long count = 0;
  const size_t delimiter_length = std::strlen(delimiter);
  const char *rest = string;
  for (const char *found = std::strstr(rest, delimiter); found != nullptr;) {
    const auto length = static_cast<size_t>(found - rest);
    pieces = y_slist_prepend(pieces, yarvo::internal::copy_piece(rest, length));
    ++count;
    rest = found + delimiter_length;
    if (--max_tokens == 0) break;
    found = std::strstr(rest, delimiter);
  }
  // Nothing is added for an empty remainder, so "a,b," gives two pieces, and an empty string gives
  // a vector holding only the NULL.
  if (*rest != '\0') {
    pieces = y_slist_prepend(pieces, y_strdup(rest));
    ++count;
  }

  auto **vector = static_cast<char **>(y_malloc(sizeof(char *) * (count + 1)));
  // The terminator goes in first, while count is still the full number; the loop then counts down
  // to 0 and so turns the reversed list back into text order.
  vector[count] = nullptr;
  for (YSList *node = pieces; node != nullptr; node = node->next)
    vector[--count] = static_cast<char *>(node->data);
  // Only the list nodes go; the strings now belong to the vector.
  y_slist_free(pieces);
  return vector;
}

// Frees each string and then the vector. The array must end with NULL and both levels must be
// separate y_malloc blocks, as y_strsplit builds them.
void y_strfreev(char **str_array) {
  if (str_array == nullptr) return;
  for (char **p = str_array; *p != nullptr; ++p) y_free(*p);
  y_free(str_array);
}

char *y_strjoinv(const char *separator, char **str_array) {
  Y_RETURN_VAL_IF_FAIL(str_array != NULL, nullptr);
  // With no first string there is nothing to measure, but the caller still gets a block of its own
  // to free.
  if (str_array[0] == nullptr) return y_strdup("");
  if (separator == nullptr) separator = "";

  const size_t separator_length = std::strlen(separator);
  // The first string brings the NUL, each later one a separator. "a", "b" and "c" with ", " need 2
  // + 3 + 3 = 8 bytes for "a, b, c".
  size_t size = std::strlen(str_array[0]) + 1;
  for (char **p = str_array + 1; *p != nullptr; ++p)
    size += separator_length + std::strlen(*p);

  auto *text = static_cast<char *>(y_malloc(size));
  char *end = text;
  auto append = [&end](const char *s, size_t length) {
    std::memcpy(end, s, length);
    end += length;
  };
  append(str_array[0], std::strlen(str_array[0]));
  for (char **p = str_array + 1; *p != nullptr; ++p) {
    append(separator, separator_length);
    append(*p, std::strlen(*p));
  }
  *end = '\0';
  return text;
}

char *y_strjoin(const char *separator, ...) {
  va_list args;
  va_start(args, separator);
  unsigned long count = 0;
  va_list counting;
  // Counting runs on a copy, so args still stands at the first string when the vector is filled.
  // The list must end with a null pointer.
  va_copy(counting, args);
  while (va_arg(counting, char *) != nullptr) ++count;
  va_end(counting);

  // The arguments are gathered into a vector and joined as one.
  auto **strings = static_cast<char **>(y_malloc(sizeof(char *) * (count + 1)));
  for (unsigned long i = 0; i < count; ++i) strings[i] = va_arg(args, char *);
  strings[count] = nullptr;
  va_end(args);
  char *text = y_strjoinv(separator, strings);
  // The vector only borrows the caller's strings, so it is freed alone; y_strfreev would free the
  // strings as well.
  y_free(strings);
  return text;
}

}  // extern "C"
