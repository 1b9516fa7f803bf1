// String helpers of the string utilities that other modules use as well.
#ifndef YARVO_STRINGS_YSTRFUNCS_HH
#define YARVO_STRINGS_YSTRFUNCS_HH

#include <cstddef>
#include <cstring>

#include "core/yarvo.h"

namespace yarvo::internal {

// A new string of the length bytes at text; lengths may exceed the range of
// y_strndup's. Release it with y_free().
inline char *copy_piece(const char *text, size_t length) {
  auto *copy = static_cast<char *>(y_malloc(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace yarvo::internal

#endif  // YARVO_STRINGS_YSTRFUNCS_HH
