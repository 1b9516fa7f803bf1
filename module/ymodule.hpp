// ymodule.hpp - the C++ layer of the module library, beside ymodule.h;
// header-only, C++17 or later, with the core library's layer (yarvo.hpp).
// Link with -lymodule.
#ifndef YMODULE_HPP
#define YMODULE_HPP

#include "yarvo.hpp"
#include "ymodule.h"

#include <type_traits>

namespace yarvo {

namespace detail {
inline void close_module(YModule *module) noexcept { y_module_close(module); }
}  // namespace detail

// Owns one opening of a module; destruction closes it.
using Module = Handle<YModule, detail::close_module>;

// The address of symbol_name in module as a T (a function or object
// pointer type), or nullptr with y_module_error() saying why.
template <class T>
T module_symbol(YModule *module, const char *symbol_name) noexcept {
  static_assert(std::is_pointer_v<T>, "a symbol is looked up as a pointer");
  void *address = nullptr;
  if (!y_module_symbol(module, symbol_name, &address)) return nullptr;
  return reinterpret_cast<T>(address);
}

}  // namespace yarvo

#endif  // YMODULE_HPP
