// The traversal order as a C caller passed it, for the walks of balanced
// and n-ary trees.
#ifndef YARVO_CONTAINERS_YTRAVERSE_HH
#define YARVO_CONTAINERS_YTRAVERSE_HH

#include <cstring>

#include "core/yarvo.h"

namespace yarvo::internal {

// C callers may pass any number as the order, but C++ gives the enum only
// the range of its enumerators: reading another value as the enum is
// undefined, so the number is read from the parameter's bytes.
inline unsigned int order_number(const YTraverseType &traverse_type) {
  unsigned int number;
  static_assert(sizeof number == sizeof traverse_type);
  std::memcpy(&number, &traverse_type, sizeof number);
  return number;
}

}  // namespace yarvo::internal

#endif  // YARVO_CONTAINERS_YTRAVERSE_HH
