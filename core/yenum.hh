// The number a C caller passed for a parameter of one of the public
// enumerations (traversal orders, seek types).
#ifndef YARVO_CORE_YENUM_HH
#define YARVO_CORE_YENUM_HH

#include <cstring>
#include <type_traits>

namespace yarvo::internal {

// C lets any number through an enumeration parameter, but C++ gives an
// enumeration without a fixed underlying type only the range of its
// enumerators: reading another value as the enum is undefined, so the
// number is read from the parameter's bytes. A negative number reads as a
// large one.
template <typename Enum>
unsigned int passed_number(const Enum &value) {
  static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(unsigned int));
  unsigned int number;
  std::memcpy(&number, &value, sizeof number);
  return number;
}

}  // namespace yarvo::internal

#endif  // YARVO_CORE_YENUM_HH
