// String duplication, concatenation and formatted printing into new blocks,
// sized by a one-pass upper bound of the formatted length.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ycheck.hh"
#include "core/yarvo.h"

namespace {

constexpr char kModuleName[] = "ystrfuncs";

// A first allocation larger than this is not worth the guess; texts that
// need more are sized exactly by a second formatting pass.
constexpr unsigned int kLargestFirstGuess = 1u << 20;

unsigned int absolute_value(int value) {
  auto magnitude = static_cast<unsigned int>(value);
  return value < 0 ? 0u - magnitude : magnitude;
}

// Walks one conversion after its "%" and adds its share to *count. Returns
// the position behind the conversion, or NULL when the format ended.
const char *walk_conversion(const char *p, va_list *args, unsigned int *count,
                            bool *positional) {
  bool is_long = false;
  bool extra_long = false;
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
        const char *string =
            *positional ? nullptr : va_arg(*args, const char *);
        *count += string != nullptr
                      ? static_cast<unsigned int>(std::strlen(string))
                      : 16;
        return p + 1;
      }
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
        const int width = *positional ? 0 : va_arg(*args, int);
        *count += absolute_value(width);
        break;
      }
      case '1': case '2': case '3': case '4': case '5':
      case '6': case '7': case '8': case '9': {
        char *end = nullptr;
        const long number = std::strtol(p, &end, 10);
        *count += static_cast<unsigned int>(number);
        p = end - 1;
        break;
      }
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
      default:
        break;
    }
  }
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
  if (copy != nullptr) std::memcpy(copy, mem, byte_size);
  return copy;
}

char *y_strndup(const char *str, unsigned int n) {
  if (str == nullptr) return nullptr;
  auto *copy = static_cast<char *>(y_malloc(static_cast<unsigned long>(n) + 1));
  std::strncpy(copy, str, n);
  copy[n] = '\0';
  return copy;
}

char *y_strnfill(unsigned int length, char fill_char) {
  auto *text =
      static_cast<char *>(y_malloc(static_cast<unsigned long>(length) + 1));
  std::memset(text, fill_char, length);
  text[length] = '\0';
  return text;
}

unsigned int y_printf_string_upper_bound(const char *format, va_list args) {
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
    if (p[1] == '\0') break;
    p = walk_conversion(p + 1, &walk, &count, &positional);
  }
  va_end(walk);
  return count;
}

char *y_strdup_vprintf(const char *format, va_list args) {
  unsigned int size = y_printf_string_upper_bound(format, args);
  if (size > kLargestFirstGuess) size = kLargestFirstGuess;
  if (size == 0) size = 1;  // a bound that wrapped around
  auto *text = static_cast<char *>(y_malloc(size));

  va_list first;
  va_copy(first, args);
  const int length = std::vsnprintf(text, size, format, first);
  va_end(first);
  if (length < 0) {
    text[0] = '\0';
    return text;
  }
  // The bound undercounts some conversions (wide strings, huge floating
  // values): format again into the exact size.
  if (static_cast<unsigned int>(length) >= size) {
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
  auto append = [&end](const char *s) {
    const size_t length = std::strlen(s);
    std::memcpy(end, s, length);
    end += length;
  };
  append(string1);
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
  const int result = std::vsnprintf(string, n, format, args);
  va_end(args);
  return result;
}

int y_vsnprintf(char *string, unsigned long n, const char *format,
                va_list args) {
  return std::vsnprintf(string, n, format, args);
}

}  // extern "C"
