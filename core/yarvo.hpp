// yarvo.hpp - a thin C++ layer over yarvo.h; header-only, C++17 or later.
//
// Owning handles release their record with the family's own free function;
// typed ranges walk list nodes, array elements and hash-table entries;
// typed functions or lambdas become the C callback and user data that the C
// functions take, and the main loop's sources can own the lambda they call.
// Dates are plain values. The C interface is unchanged: every handle gives
// its record with get() to the C functions that this layer does not wrap.
// The module library's layer is ymodule.hpp.
//
// Containers hold untyped pointers; the element types named here are a
// promise of the caller, as the C casts would be. Handles never free the
// elements they hold, exactly as the C containers do not.
//
// Callbacks must not throw. Every trampoline here is noexcept, so a callable
// that throws while the library calls it ends the process (std::terminate)
// instead of unwinding through the library's frames.
#ifndef YARVO_HPP
#define YARVO_HPP

#include "yarvo.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace yarvo {

// ---- owning handles -----------------------------------------------------

// Owns one record and hands it to Release on destruction. Moves transfer
// ownership; a moved-from or default-made handle holds nothing.
template <class T, auto Release>
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(T *record) noexcept : record_(record) {}
  Handle(Handle &&other) noexcept : record_(other.release()) {}
  Handle &operator=(Handle &&other) noexcept {
    reset(other.release());
    return *this;
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { reset(); }

  T *get() const noexcept { return record_; }
  T *operator->() const noexcept { return record_; }
  explicit operator bool() const noexcept { return record_ != nullptr; }

  // Gives up ownership and returns the record.
  T *release() noexcept { return std::exchange(record_, nullptr); }
  // Releases the record held (if any) and takes record instead.
  void reset(T *record = nullptr) noexcept {
    if (T *old = std::exchange(record_, record)) Release(old);
  }

 private:
  T *record_ = nullptr;
};

namespace detail {
inline void free_array(YArray *array) noexcept { y_array_free(array, TRUE); }
inline void free_ptr_array(YPtrArray *array) noexcept {
  y_ptr_array_free(array, TRUE);
}
inline void free_byte_array(YByteArray *array) noexcept {
  y_byte_array_free(array, TRUE);
}
inline void free_string(YString *string) noexcept { y_string_free(string, TRUE); }

// A C container's untyped slot for a typed pointer, const or not.
template <class T>
void *to_data(T *pointer) noexcept {
  return const_cast<void *>(static_cast<const void *>(pointer));
}
}  // namespace detail

// Records without typed operations of their own; use get() with the C calls.
using MemChunk = Handle<YMemChunk, y_mem_chunk_destroy>;
using Allocator = Handle<YAllocator, y_allocator_free>;
using Relation = Handle<YRelation, y_relation_destroy>;
using Tuples = Handle<YTuples, y_tuples_destroy>;
using Cache = Handle<YCache, y_cache_destroy>;
using Completion = Handle<YCompletion, y_completion_free>;
using MainLoop = Handle<YMainLoop, y_main_destroy>;
using Scanner = Handle<YScanner, y_scanner_destroy>;
using Timer = Handle<YTimer, y_timer_destroy>;
// Holds one channel reference; watches keep the channel alive on their own.
using IOChannel = Handle<YIOChannel, y_io_channel_unref>;
// Destruction releases every string stored in the chunk.
using StringChunk = Handle<YStringChunk, y_string_chunk_free>;
// The root of an n-ary tree; destruction releases the whole tree.
using NodeTree = Handle<YNode, y_node_destroy>;

// A string from y_malloc() (y_strdup_printf(), y_strjoinv(), ...).
class Text : public Handle<char, y_free> {
 public:
  using Handle::Handle;
  const char *c_str() const noexcept { return get(); }
  // The text, or an empty view when none is held.
  std::string_view view() const noexcept {
    return get() != nullptr ? std::string_view(get()) : std::string_view();
  }
};

// A NULL-terminated string vector (y_strsplit()); iterates its strings.
class Strv : public Handle<char *, y_strfreev> {
 public:
  using Handle::Handle;
  char *const *begin() const noexcept { return get(); }
  char *const *end() const noexcept {
    char *const *last = get();
    if (last != nullptr) {
      while (*last != nullptr) ++last;
    }
    return last;
  }
  std::size_t size() const noexcept {
    return static_cast<std::size_t>(end() - begin());
  }
};

// ---- typed ranges over list nodes and pointer slots ---------------------

// The iterators below yield each element as a T* value, not as a reference
// into the container, so in the legacy sense they are input iterators
// (iterator_category); iterator_concept names what they model as C++20
// iterators, for the std::ranges algorithms.

// Walks nodes of a YList or YSList, yielding each node's data as a T*.
template <class T, class Node>
class NodeIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using iterator_concept = std::forward_iterator_tag;
  using value_type = T *;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T *;

  NodeIterator() noexcept = default;
  explicit NodeIterator(Node *node) noexcept : node_(node) {}
  T *operator*() const noexcept { return static_cast<T *>(node_->data); }
  NodeIterator &operator++() noexcept {
    node_ = node_->next;
    return *this;
  }
  NodeIterator operator++(int) noexcept {
    NodeIterator before = *this;
    node_ = node_->next;
    return before;
  }
  Node *node() const noexcept { return node_; }
  friend bool operator==(NodeIterator a, NodeIterator b) noexcept {
    return a.node_ == b.node_;
  }
  friend bool operator!=(NodeIterator a, NodeIterator b) noexcept {
    return a.node_ != b.node_;
  }

 private:
  Node *node_ = nullptr;
};

// Walks the pointer slots of a YPtrArray, yielding each as a T*; the slots
// are contiguous, so it moves and measures in constant time.
template <class T>
class SlotIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = T *;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T *;

  SlotIterator() noexcept = default;
  explicit SlotIterator(void *const *slot) noexcept : slot_(slot) {}
  T *operator*() const noexcept { return static_cast<T *>(*slot_); }
  T *operator[](difference_type n) const noexcept {
    return static_cast<T *>(slot_[n]);
  }
  SlotIterator &operator++() noexcept {
    ++slot_;
    return *this;
  }
  SlotIterator operator++(int) noexcept { return SlotIterator(slot_++); }
  SlotIterator &operator--() noexcept {
    --slot_;
    return *this;
  }
  SlotIterator operator--(int) noexcept { return SlotIterator(slot_--); }
  SlotIterator &operator+=(difference_type n) noexcept {
    slot_ += n;
    return *this;
  }
  SlotIterator &operator-=(difference_type n) noexcept {
    slot_ -= n;
    return *this;
  }
  friend SlotIterator operator+(SlotIterator it, difference_type n) noexcept {
    return it += n;
  }
  friend SlotIterator operator+(difference_type n, SlotIterator it) noexcept {
    return it += n;
  }
  friend SlotIterator operator-(SlotIterator it, difference_type n) noexcept {
    return it -= n;
  }
  friend difference_type operator-(SlotIterator a, SlotIterator b) noexcept {
    return a.slot_ - b.slot_;
  }
  friend bool operator==(SlotIterator a, SlotIterator b) noexcept {
    return a.slot_ == b.slot_;
  }
  friend bool operator!=(SlotIterator a, SlotIterator b) noexcept {
    return a.slot_ != b.slot_;
  }
  friend bool operator<(SlotIterator a, SlotIterator b) noexcept {
    return a.slot_ < b.slot_;
  }
  friend bool operator>(SlotIterator a, SlotIterator b) noexcept {
    return b < a;
  }
  friend bool operator<=(SlotIterator a, SlotIterator b) noexcept {
    return !(b < a);
  }
  friend bool operator>=(SlotIterator a, SlotIterator b) noexcept {
    return !(a < b);
  }

 private:
  void *const *slot_ = nullptr;
};

template <class Iterator>
class Range {
 public:
  Range(Iterator first, Iterator last) noexcept : first_(first), last_(last) {}
  Iterator begin() const noexcept { return first_; }
  Iterator end() const noexcept { return last_; }

 private:
  Iterator first_;
  Iterator last_;
};

// Borrowed views of C containers, for lists and arrays the caller does not
// own (y_completion_complete()'s result, a list inside a record, ...).
template <class T = void>
Range<NodeIterator<T, YList>> items(YList *list) noexcept {
  return {NodeIterator<T, YList>(list), NodeIterator<T, YList>()};
}
template <class T = void>
Range<NodeIterator<T, YSList>> items(YSList *list) noexcept {
  return {NodeIterator<T, YSList>(list), NodeIterator<T, YSList>()};
}
template <class T = void>
Range<SlotIterator<T>> items(const YPtrArray *array) noexcept {
  if (array == nullptr || array->items == nullptr) return {SlotIterator<T>(), SlotIterator<T>()};
  return {SlotIterator<T>(array->items),
          SlotIterator<T>(array->items + array->len)};
}

// ---- callbacks ----------------------------------------------------------

namespace detail {

// The parameter list of a callable with one non-template call operator, or
// of a function pointer.
template <class F, class = void>
struct Params {
  static constexpr bool known = false;
};
template <class R, class... P>
struct Params<R (*)(P...), void> {
  static constexpr bool known = true;
  using type = std::tuple<P...>;
};
template <class R, class... P>
struct Params<R (*)(P...) noexcept, void> : Params<R (*)(P...)> {};
template <class M>
struct MemberParams;
template <class C, class R, class... P>
struct MemberParams<R (C::*)(P...)> {
  using type = std::tuple<P...>;
};
template <class C, class R, class... P>
struct MemberParams<R (C::*)(P...) const> : MemberParams<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberParams<R (C::*)(P...) noexcept> : MemberParams<R (C::*)(P...)> {};
template <class C, class R, class... P>
struct MemberParams<R (C::*)(P...) const noexcept>
    : MemberParams<R (C::*)(P...)> {};
template <class F>
struct Params<F, std::void_t<decltype(&F::operator())>> {
  static constexpr bool known = true;
  using type = typename MemberParams<decltype(&F::operator())>::type;
};

// An untyped pointer of the C side becomes the typed pointer the callable
// takes (void * to T *, const void * to const T *: a C const argument never
// loses its const); every other argument passes as it is.
template <class P, class A>
decltype(auto) typed(A argument) noexcept {
  if constexpr (std::is_pointer_v<A> && std::is_pointer_v<P> &&
                std::is_void_v<std::remove_pointer_t<A>>) {
    return static_cast<P>(argument);
  } else {
    return argument;
  }
}

template <class F, class Tuple, std::size_t... I>
decltype(auto) call_typed(F &f, Tuple &arguments, std::index_sequence<I...>) {
  if constexpr (Params<std::decay_t<F>>::known) {
    using P = typename Params<std::decay_t<F>>::type;
    static_assert(std::tuple_size_v<P> == sizeof...(I),
                  "the callable takes a different number of arguments "
                  "than the C callback passes");
    return f(typed<std::tuple_element_t<I, P>>(std::get<I>(arguments))...);
  } else {
    return f(std::get<I>(arguments)...);
  }
}

// The C callback's result from the callable's: a bool becomes TRUE/FALSE.
template <class R, class F>
R result_as(F &&call) {
  if constexpr (std::is_void_v<R>) {
    call();
  } else {
    return static_cast<R>(call());
  }
}

template <class CFunc>
struct CallbackType;
template <class R, class... A>
struct CallbackType<R (*)(A...)> {
  // A typed function known at compile time, called with every argument.
  template <auto Fn>
  static R direct(A... arguments) noexcept {
    std::tuple<A...> all(arguments...);
    auto function = Fn;
    return result_as<R>([&] {
      return call_typed(function, all, std::index_sequence_for<A...>());
    });
  }

  // A callable whose address is the last argument (the user data), called
  // with the arguments before it.
  template <class F>
  static R bound(A... arguments) noexcept {
    static_assert(sizeof...(A) >= 1, "the C callback passes no user data");
    std::tuple<A...> all(arguments...);
    using UserData = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    static_assert(std::is_same_v<UserData, void *>,
                  "the C callback's last argument is not its user data");
    F &callable = *static_cast<F *>(std::get<sizeof...(A) - 1>(all));
    return result_as<R>([&] {
      return call_typed(callable, all,
                        std::make_index_sequence<sizeof...(A) - 1>());
    });
  }
};

template <class T>
void destroy_stored(void *stored) noexcept {
  static_cast<T *>(stored)->~T();
  y_free(stored);
}

// Gives a fresh block back if constructing into it throws.
struct BlockGuard {
  void *block;
  ~BlockGuard() { y_free(block); }
};

}  // namespace detail

// The C function pointer of type CFunc that calls the typed function Fn:
//   int by_count(const Word *a, const Word *b);
//   y_list_sort(list, yarvo::c_callback<YCompareFunc, &by_count>);
template <class CFunc, auto Fn>
inline constexpr CFunc c_callback =
    &detail::CallbackType<CFunc>::template direct<Fn>;

// A C callback and the user data that goes with it.
template <class CFunc>
struct Callback {
  CFunc func;
  void *data;
};

// Borrows callable as the user data of a CFunc callback whose last argument
// is its user data; callable must outlive every call. Its parameters may be
// typed pointers where the C callback passes untyped ones:
//   auto count = [&](Word *word) { total += word->count; };
//   auto cb = yarvo::bind<YFunc>(count);
//   y_list_foreach(list, cb.func, cb.data);
template <class CFunc, class F>
Callback<CFunc> bind(F &callable) noexcept {
  return {&detail::CallbackType<CFunc>::template bound<F>,
          static_cast<void *>(std::addressof(callable))};
}

// A C callback, its user data and the destroy notification that releases
// the data, for C calls that take all three.
template <class CFunc>
struct OwnedCallback {
  CFunc func;
  void *data;
  YDestroyNotify notify;
};

// As bind(), with a copy of callable in a block of y_malloc() that notify
// destroys. Hand all three to one C call that takes a destroy notification
// (hooks, event sources, keyed data), or call notify(data) yourself.
template <class CFunc, class F>
OwnedCallback<CFunc> bind_owned(F &&callable) {
  using Stored = std::decay_t<F>;
  static_assert(alignof(Stored) <= alignof(std::max_align_t),
                "y_malloc() blocks are not aligned for this callable");
  detail::BlockGuard guard{y_malloc(sizeof(Stored))};
  Stored *stored = new (guard.block) Stored(std::forward<F>(callable));
  guard.block = nullptr;
  return {&detail::CallbackType<CFunc>::template bound<Stored>,
          static_cast<void *>(stored), &detail::destroy_stored<Stored>};
}

// A YDestroyNotify that deletes a T made with new.
template <class T>
void delete_notify(void *data) noexcept {
  delete static_cast<T *>(data);
}

// ---- main-loop sources that own their callable --------------------------

namespace detail {
// Hands an owned copy of callable to add, the C call that takes the
// callback, its data and their destroy notification, and returns the
// source id. A refused add (id 0) keeps nothing, so the copy goes here.
template <class CFunc, class F, class Add>
unsigned int add_owned(F &&callable, Add add) {
  const OwnedCallback<CFunc> owned = bind_owned<CFunc>(std::forward<F>(callable));
  const unsigned int id = add(owned);
  if (id == 0) owned.notify(owned.data);
  return id;
}

template <class F>
void expect_source_function() {
  static_assert(std::is_invocable_r_v<bool, std::decay_t<F> &>,
                "a source's callable takes no arguments and returns whether "
                "to keep the source");
}
}  // namespace detail

// The helpers below add a source at its kind's default priority that owns
// callable (moved in, or copied): it lives in the source until the source
// goes (its callable returned false, or y_source_remove() of the id they
// return) and is destroyed then, in the thread that removes the source.
// Move-only callables are welcome.

// Calls callable() every ms milliseconds while it returns true.
template <class F>
unsigned int timeout_add(int ms, F &&callable) {
  detail::expect_source_function<F>();
  return detail::add_owned<YSourceFunc>(
      std::forward<F>(callable), [ms](const OwnedCallback<YSourceFunc> &owned) {
        return y_timeout_add_full(0, ms, owned.func, owned.data, owned.notify);
      });
}

// Calls callable() whenever nothing of better priority is ready, while it
// returns true.
template <class F>
unsigned int idle_add(F &&callable) {
  detail::expect_source_function<F>();
  return detail::add_owned<YSourceFunc>(
      std::forward<F>(callable), [](const OwnedCallback<YSourceFunc> &owned) {
        return y_idle_add_full(200, owned.func, owned.data, owned.notify);
      });
}

// Calls callable(YIOChannel *channel, YIOCondition occurred) when channel
// is ready for a bit of condition, while it returns true. A refused watch
// (a NULL channel, with the check message) returns 0 and has already
// destroyed its copy of callable.
template <class F>
unsigned int watch(YIOChannel *channel, YIOCondition condition, F &&callable) {
  static_assert(std::is_invocable_r_v<bool, std::decay_t<F> &, YIOChannel *,
                                      YIOCondition>,
                "a watch's callable takes the channel and the conditions that "
                "occurred and returns whether to keep the watch");
  return detail::add_owned<YIOFunc>(
      std::forward<F>(callable),
      [channel, condition](const OwnedCallback<YIOFunc> &owned) {
        return y_io_add_watch_full(channel, 0, condition, owned.func,
                                   owned.data, owned.notify);
      });
}

// ---- linked lists -------------------------------------------------------

namespace detail {
// The calls of the two list kinds, so that one class template serves both.
struct DoublyLinked {
  using Node = YList;
  static constexpr auto free_all = y_list_free;
  static constexpr auto length = y_list_length;
  static constexpr auto append = y_list_append;
  static constexpr auto prepend = y_list_prepend;
  static constexpr auto insert_sorted = y_list_insert_sorted;
  static constexpr auto remove = y_list_remove;
  static constexpr auto reverse = y_list_reverse;
  static constexpr auto sort = y_list_sort;
  static constexpr auto foreach = y_list_foreach;
};

struct SinglyLinked {
  using Node = YSList;
  static constexpr auto free_all = y_slist_free;
  static constexpr auto length = y_slist_length;
  static constexpr auto append = y_slist_append;
  static constexpr auto prepend = y_slist_prepend;
  static constexpr auto insert_sorted = y_slist_insert_sorted;
  static constexpr auto remove = y_slist_remove;
  static constexpr auto reverse = y_slist_reverse;
  static constexpr auto sort = y_slist_sort;
  static constexpr auto foreach = y_slist_foreach;
};

// Owns the nodes of a linked list of T pointers of the kind Calls names
// (an empty list holds no record); the elements stay the caller's.
template <class T, class Calls>
class LinkedList : public Handle<typename Calls::Node, Calls::free_all> {
  using Base = Handle<typename Calls::Node, Calls::free_all>;

 public:
  using Base::Base;
  using iterator = NodeIterator<T, typename Calls::Node>;

  iterator begin() const noexcept { return iterator(this->get()); }
  iterator end() const noexcept { return iterator(); }
  bool empty() const noexcept { return this->get() == nullptr; }
  unsigned int size() const noexcept { return Calls::length(this->get()); }

  LinkedList &append(T *data) noexcept {
    this->reset(Calls::append(this->release(), to_data(data)));
    return *this;
  }
  LinkedList &prepend(T *data) noexcept {
    this->reset(Calls::prepend(this->release(), to_data(data)));
    return *this;
  }
  LinkedList &insert_sorted(T *data, YCompareFunc compare) noexcept {
    this->reset(Calls::insert_sorted(this->release(), to_data(data), compare));
    return *this;
  }
  // Unlinks and releases the first node holding data.
  LinkedList &remove(const T *data) noexcept {
    this->reset(Calls::remove(this->release(), data));
    return *this;
  }
  LinkedList &reverse() noexcept {
    this->reset(Calls::reverse(this->release()));
    return *this;
  }
  LinkedList &sort(YCompareFunc compare) noexcept {
    this->reset(Calls::sort(this->release(), compare));
    return *this;
  }
  // Calls callable(T *element) for each element in order.
  template <class F>
  void foreach(F &&callable) const noexcept {
    auto visit = [&callable](void *data) { callable(static_cast<T *>(data)); };
    const Callback<YFunc> cb = bind<YFunc>(visit);
    Calls::foreach(this->get(), cb.func, cb.data);
  }
};
}  // namespace detail

// A doubly linked list of T pointers.
template <class T = void>
using List = detail::LinkedList<T, detail::DoublyLinked>;

// A singly linked list of T pointers.
template <class T = void>
using SList = detail::LinkedList<T, detail::SinglyLinked>;

// ---- arrays -------------------------------------------------------------

// Owns a YArray of T values, copied in and out as bytes; made with
// y_array_new() of sizeof (T), released with its storage.
template <class T>
class Array : public Handle<YArray, detail::free_array> {
  static_assert(std::is_trivially_copyable_v<T>,
                "array elements are copied as bytes");

 public:
  explicit Array(bool zero_terminated = false, bool clear = false) noexcept
      : Handle(y_array_new(zero_terminated, clear, sizeof(T))) {}

  T *data() const noexcept { return reinterpret_cast<T *>(get()->data); }
  unsigned int size() const noexcept { return get()->len; }
  T &operator[](unsigned int index) const noexcept { return data()[index]; }
  T *begin() const noexcept { return data(); }
  T *end() const noexcept { return data() + size(); }

  Array &append(const T &value) noexcept { return append(&value, 1); }
  Array &append(const T *values, unsigned int n) noexcept {
    y_array_append_vals(get(), values, n);
    return *this;
  }
  Array &prepend(const T &value) noexcept {
    y_array_prepend_vals(get(), &value, 1);
    return *this;
  }
  Array &insert(unsigned int index, const T &value) noexcept {
    y_array_insert_vals(get(), index, &value, 1);
    return *this;
  }
  Array &set_size(unsigned int length) noexcept {
    y_array_set_size(get(), length);
    return *this;
  }
  Array &remove_index(unsigned int index) noexcept {
    y_array_remove_index(get(), index);
    return *this;
  }
  Array &remove_index_fast(unsigned int index) noexcept {
    y_array_remove_index_fast(get(), index);
    return *this;
  }
};

// Owns a YPtrArray of T pointers and its vector; the pointers stay the
// caller's.
template <class T = void>
class PtrArray : public Handle<YPtrArray, detail::free_ptr_array> {
 public:
  using iterator = SlotIterator<T>;

  PtrArray() noexcept : Handle(y_ptr_array_new()) {}

  unsigned int size() const noexcept { return get()->len; }
  T *operator[](unsigned int index) const noexcept {
    return static_cast<T *>(get()->items[index]);
  }
  iterator begin() const noexcept { return items<T>(get()).begin(); }
  iterator end() const noexcept { return items<T>(get()).end(); }

  PtrArray &add(T *data) noexcept {
    y_ptr_array_add(get(), detail::to_data(data));
    return *this;
  }
  T *remove_index(unsigned int index) noexcept {
    return static_cast<T *>(y_ptr_array_remove_index(get(), index));
  }
  T *remove_index_fast(unsigned int index) noexcept {
    return static_cast<T *>(y_ptr_array_remove_index_fast(get(), index));
  }
  bool remove(T *data) noexcept {
    return y_ptr_array_remove(get(), detail::to_data(data)) != FALSE;
  }
  bool remove_fast(T *data) noexcept {
    return y_ptr_array_remove_fast(get(), detail::to_data(data)) != FALSE;
  }
  PtrArray &set_size(int length) noexcept {
    y_ptr_array_set_size(get(), length);
    return *this;
  }
};

// Owns a YByteArray and its bytes.
class ByteArray : public Handle<YByteArray, detail::free_byte_array> {
 public:
  ByteArray() noexcept : Handle(y_byte_array_new()) {}

  unsigned char *data() const noexcept { return get()->data; }
  unsigned int size() const noexcept { return get()->len; }
  unsigned char &operator[](unsigned int index) const noexcept {
    return data()[index];
  }
  unsigned char *begin() const noexcept { return data(); }
  unsigned char *end() const noexcept { return data() + size(); }

  ByteArray &append(const void *bytes, unsigned int n) noexcept {
    y_byte_array_append(get(), bytes, n);
    return *this;
  }
  ByteArray &prepend(const void *bytes, unsigned int n) noexcept {
    y_byte_array_prepend(get(), bytes, n);
    return *this;
  }
  ByteArray &set_size(unsigned int length) noexcept {
    y_byte_array_set_size(get(), length);
    return *this;
  }
  ByteArray &remove_index(unsigned int index) noexcept {
    y_byte_array_remove_index(get(), index);
    return *this;
  }
};

// ---- hash tables and balanced trees -------------------------------------

// One key and its value, as a table or tree holds them.
template <class Key, class Value>
struct KeyValue {
  Key key;
  Value value;
};
// The entry of K * keys and V * values.
template <class K, class V>
using Entry = KeyValue<K *, V *>;

namespace detail {
template <class K>
inline constexpr bool is_char_v = std::is_same_v<std::remove_cv_t<K>, char>;

// K names the key itself when it is a pointer, an integer or an
// enumeration; any other K names the pointee of pointer keys. Plain char
// names the pointee of strings, so HashTable<const char, V> and
// HashTable<const char *, V> are the same table.
template <class K>
inline constexpr bool names_key_itself_v =
    std::is_pointer_v<K> || std::is_enum_v<K> ||
    (std::is_integral_v<K> && !is_char_v<K>);

template <class K>
using hash_key_t =
    std::conditional_t<names_key_itself_v<K>, std::remove_cv_t<K>, K *>;

// What a lookup takes: a key pointer may point to const, since the table
// only reads through it.
template <class Key>
using lookup_key_t =
    std::conditional_t<std::is_pointer_v<Key>,
                       const std::remove_pointer_t<Key> *, Key>;

// Integers and enumerations travel in the pointer slot itself.
template <class Key>
void *key_data(Key key) noexcept {
  if constexpr (std::is_pointer_v<Key>) {
    return to_data(key);
  } else if constexpr (std::is_enum_v<Key>) {
    return key_data(static_cast<std::underlying_type_t<Key>>(key));
  } else {
    static_assert(sizeof(Key) <= sizeof(void *),
                  "an integer key must fit in a pointer");
    using Slot = std::conditional_t<std::is_signed_v<Key>, std::intptr_t,
                                    std::uintptr_t>;
    return reinterpret_cast<void *>(static_cast<Slot>(key));
  }
}

template <class Key>
Key key_of(void *data) noexcept {
  if constexpr (std::is_pointer_v<Key>) {
    return static_cast<Key>(data);
  } else if constexpr (std::is_enum_v<Key>) {
    return static_cast<Key>(key_of<std::underlying_type_t<Key>>(data));
  } else {
    using Slot = std::conditional_t<std::is_signed_v<Key>, std::intptr_t,
                                    std::uintptr_t>;
    return static_cast<Key>(reinterpret_cast<Slot>(data));
  }
}
}  // namespace detail

// Owns a hash table of keys of kind K and V * values (neither is freed).
// K is the key when it is a pointer, an integer or an enumeration, and the
// pointee of the keys otherwise: HashTable<const char *, V> and
// HashTable<const char, V> both have string keys, HashTable<Word, V> and
// HashTable<Word *, V> both Word * keys, HashTable<int, V> int keys. By
// default string keys (const char *, char *) are hashed and compared by
// their text (y_str_hash, y_str_equal), so an equal string at another
// address finds the entry; every other key by its value (y_direct_hash,
// y_direct_equal): a pointer's address, an integer's number.
template <class K = void, class V = void>
class HashTable : public Handle<YHashTable, y_hash_table_destroy> {
 public:
  using key_type = detail::hash_key_t<K>;
  using lookup_type = detail::lookup_key_t<key_type>;
  using entry_type = KeyValue<key_type, V *>;
  static constexpr bool string_keys =
      std::is_pointer_v<key_type> &&
      detail::is_char_v<std::remove_pointer_t<key_type>>;

  // NULL functions hash and compare keys as pointers, as in the C call.
  explicit HashTable(YHashFunc hash = string_keys ? y_str_hash : y_direct_hash,
                     YEqualFunc equal = string_keys ? y_str_equal
                                                    : y_direct_equal) noexcept
      : Handle(y_hash_table_new(hash, equal)) {}

  void insert(key_type key, V *value) noexcept {
    y_hash_table_insert(get(), detail::key_data(key), detail::to_data(value));
  }
  void remove(lookup_type key) noexcept {
    y_hash_table_remove(get(), detail::key_data(key));
  }
  V *lookup(lookup_type key) const noexcept {
    return static_cast<V *>(y_hash_table_lookup(get(), detail::key_data(key)));
  }
  // The stored entry of key, or a zero key and a NULL value when there is
  // none (contains() tells a stored zero key apart).
  entry_type find(lookup_type key) const noexcept {
    void *stored_key = nullptr;
    void *value = nullptr;
    y_hash_table_lookup_extended(get(), detail::key_data(key), &stored_key,
                                 &value);
    return {detail::key_of<key_type>(stored_key), static_cast<V *>(value)};
  }
  bool contains(lookup_type key) const noexcept {
    return y_hash_table_lookup_extended(get(), detail::key_data(key), nullptr,
                                        nullptr) != FALSE;
  }
  unsigned int size() const noexcept { return y_hash_table_size(get()); }
  void freeze() noexcept { y_hash_table_freeze(get()); }
  void thaw() noexcept { y_hash_table_thaw(get()); }

  // Calls callable(key_type key, V *value) for every entry.
  template <class F>
  void foreach(F &&callable) const noexcept {
    auto visit = [&callable](void *key, void *value) {
      callable(detail::key_of<key_type>(key), static_cast<V *>(value));
    };
    const Callback<YHashForeachFunc> cb = bind<YHashForeachFunc>(visit);
    y_hash_table_foreach(get(), cb.func, cb.data);
  }
  // Removes every entry for which callable(key_type key, V *value) is true
  // and returns how many went.
  template <class F>
  unsigned int foreach_remove(F &&callable) noexcept {
    auto test = [&callable](void *key, void *value) -> bool {
      return callable(detail::key_of<key_type>(key), static_cast<V *>(value));
    };
    const Callback<YHashRemoveFunc> cb = bind<YHashRemoveFunc>(test);
    return y_hash_table_foreach_remove(get(), cb.func, cb.data);
  }
  // The entries in the table's own order, copied out when called, for
  // range-for: for (auto [key, value] : table.entries()).
  std::vector<entry_type> entries() const {
    std::vector<entry_type> out;
    out.reserve(size());
    // The vector has room for every entry, so no push_back allocates (or
    // throws) while the table walks.
    foreach([&out](key_type key, V *value) { out.push_back({key, value}); });
    return out;
  }
};

// Owns a balanced tree of K keys and V values ordered by a YCompareFunc.
template <class K = void, class V = void>
class Tree : public Handle<YTree, y_tree_destroy> {
 public:
  explicit Tree(YCompareFunc compare) noexcept : Handle(y_tree_new(compare)) {}

  void insert(K *key, V *value) noexcept {
    y_tree_insert(get(), detail::to_data(key), detail::to_data(value));
  }
  void remove(const K *key) noexcept { y_tree_remove(get(), key); }
  V *lookup(const K *key) const noexcept {
    return static_cast<V *>(y_tree_lookup(get(), key));
  }
  int size() const noexcept { return y_tree_nnodes(get()); }
  int height() const noexcept { return y_tree_height(get()); }

  // Calls callable(K *key, V *value) in the given order until it returns
  // true.
  template <class F>
  void traverse(F &&callable, YTraverseType order = Y_IN_ORDER) const noexcept {
    auto visit = [&callable](void *key, void *value) -> bool {
      return callable(static_cast<K *>(key), static_cast<V *>(value));
    };
    const Callback<YTraverseFunc> cb = bind<YTraverseFunc>(visit);
    y_tree_traverse(get(), cb.func, order, cb.data);
  }
  // The entries in key order, copied out when called.
  std::vector<Entry<K, V>> entries() const {
    std::vector<Entry<K, V>> out;
    out.reserve(static_cast<std::size_t>(size()));
    traverse([&out](K *key, V *value) {
      out.push_back({key, value});
      return false;
    });
    return out;
  }
};

// ---- string buffers -----------------------------------------------------

// Owns a YString and its text.
class String : public Handle<YString, detail::free_string> {
 public:
  explicit String(const char *init = "") noexcept : Handle(y_string_new(init)) {}
  // A buffer with room for at least size bytes.
  static String sized(unsigned int size) noexcept {
    return String(y_string_sized_new(size));
  }

  const char *c_str() const noexcept { return get()->text; }
  std::string_view view() const noexcept {
    return std::string_view(get()->text, static_cast<std::size_t>(get()->len));
  }
  unsigned int size() const noexcept { return static_cast<unsigned int>(get()->len); }

  String &assign(const char *text) noexcept {
    y_string_assign(get(), text);
    return *this;
  }
  String &append(const char *text) noexcept {
    y_string_append(get(), text);
    return *this;
  }
  String &append(char c) noexcept {
    y_string_append_c(get(), c);
    return *this;
  }
  String &truncate(unsigned int length) noexcept {
    y_string_truncate(get(), length);
    return *this;
  }
  // Releases the buffer record and keeps its text, which the result owns.
  Text take_text() noexcept { return Text(take_text_of(release())); }

 private:
  explicit String(YString *adopted) noexcept : Handle(adopted) {}
  static char *take_text_of(YString *string) noexcept {
    if (string == nullptr) return nullptr;
    char *text = string->text;
    y_string_free(string, FALSE);
    return text;
  }
};

// ---- dates --------------------------------------------------------------

// A calendar day held by value: exactly a YDate (8 bytes, no heap record),
// copied and compared like an int. A default-made Date is the invalid date.
// Queries fill in the representation they need, as the C queries do, so
// they change the hidden half even of a const Date: like a container, a
// Date is used by one thread at a time. Bad arguments and queries of an
// invalid date are the C functions' failed checks, with their messages and
// neutral results.
class Date {
 public:
  Date() noexcept = default;
  Date(unsigned char day, int month, unsigned short year) noexcept {
    y_date_set_dmy(&date_, day, month, year);
  }
  explicit Date(const YDate &date) noexcept : date_(date) {}

  static Date from_julian(unsigned int julian_day) noexcept {
    Date date;
    y_date_set_julian(&date.date_, julian_day);
    return date;
  }
  // The date a person typed (y_date_set_parse()); invalid when unreadable.
  static Date parse(const char *text) noexcept {
    Date date;
    y_date_set_parse(&date.date_, text);
    return date;
  }
  // The local calendar day of a time in seconds since 1970.
  static Date from_time(long seconds) noexcept {
    Date date;
    y_date_set_time(&date.date_, seconds);
    return date;
  }

  // The record, for the C calls.
  YDate *get() const noexcept { return &date_; }

  bool valid() const noexcept { return y_date_valid(&date_) != FALSE; }
  unsigned int julian() const noexcept { return y_date_julian(&date_); }
  // 1 (Monday) to 7 (Sunday).
  int weekday() const noexcept { return y_date_weekday(&date_); }
  unsigned char day() const noexcept { return y_date_day(&date_); }
  int month() const noexcept { return y_date_month(&date_); }
  unsigned short year() const noexcept { return y_date_year(&date_); }
  unsigned int day_of_year() const noexcept {
    return y_date_day_of_year(&date_);
  }
  unsigned int monday_week_of_year() const noexcept {
    return y_date_monday_week_of_year(&date_);
  }
  unsigned int sunday_week_of_year() const noexcept {
    return y_date_sunday_week_of_year(&date_);
  }
  bool is_first_of_month() const noexcept {
    return y_date_is_first_of_month(&date_) != FALSE;
  }
  bool is_last_of_month() const noexcept {
    return y_date_is_last_of_month(&date_) != FALSE;
  }

  Date &set_dmy(unsigned char day, int month, unsigned short year) noexcept {
    y_date_set_dmy(&date_, day, month, year);
    return *this;
  }
  Date &set_julian(unsigned int julian_day) noexcept {
    y_date_set_julian(&date_, julian_day);
    return *this;
  }
  Date &set_day(unsigned char day) noexcept {
    y_date_set_day(&date_, day);
    return *this;
  }
  Date &set_month(int month) noexcept {
    y_date_set_month(&date_, month);
    return *this;
  }
  Date &set_year(unsigned short year) noexcept {
    y_date_set_year(&date_, year);
    return *this;
  }

  // Month and year arithmetic clamps the day to the new month's length.
  Date &add_days(unsigned int n) noexcept {
    y_date_add_days(&date_, n);
    return *this;
  }
  Date &subtract_days(unsigned int n) noexcept {
    y_date_subtract_days(&date_, n);
    return *this;
  }
  Date &add_months(unsigned int n) noexcept {
    y_date_add_months(&date_, n);
    return *this;
  }
  Date &subtract_months(unsigned int n) noexcept {
    y_date_subtract_months(&date_, n);
    return *this;
  }
  Date &add_years(unsigned short n) noexcept {
    y_date_add_years(&date_, n);
    return *this;
  }
  Date &subtract_years(unsigned short n) noexcept {
    y_date_subtract_years(&date_, n);
    return *this;
  }

  // Formats the date with strftime's pattern into buffer of size bytes and
  // returns the text's length; 0, with buffer empty, when it does not fit.
  unsigned long format(char *buffer, unsigned long size,
                       const char *pattern) const noexcept {
    return y_date_strftime(buffer, size, pattern, &date_);
  }

  // -1, 0 or 1 as a is before, on or after b, whichever halves they hold.
  friend int compare(const Date &a, const Date &b) noexcept {
    return y_date_compare(&a.date_, &b.date_);
  }
  friend bool operator==(const Date &a, const Date &b) noexcept {
    return compare(a, b) == 0;
  }
  friend bool operator!=(const Date &a, const Date &b) noexcept {
    return compare(a, b) != 0;
  }
  friend bool operator<(const Date &a, const Date &b) noexcept {
    return compare(a, b) < 0;
  }
  friend bool operator>(const Date &a, const Date &b) noexcept {
    return compare(a, b) > 0;
  }
  friend bool operator<=(const Date &a, const Date &b) noexcept {
    return compare(a, b) <= 0;
  }
  friend bool operator>=(const Date &a, const Date &b) noexcept {
    return compare(a, b) >= 0;
  }

 private:
  mutable YDate date_{};
};
static_assert(sizeof(Date) == sizeof(YDate) && sizeof(YDate) == 8,
              "a Date is exactly its YDate");
static_assert(std::is_trivially_copyable_v<Date>,
              "Dates copy as bytes, into arrays too");

}  // namespace yarvo

#endif  // YARVO_HPP
