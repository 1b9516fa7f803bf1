// Elements and comparisons that the tests of both list kinds build their
// lists from.
#ifndef YARVO_TESTS_CONTAINERS_YLIST_CASES_HH
#define YARVO_TESTS_CONTAINERS_YLIST_CASES_HH

#include <cstdint>
#include <string>
#include <vector>

namespace ylist_cases {

// Elements are small integers carried in the pointers.
inline void *P(std::intptr_t n) { return reinterpret_cast<void *>(n); }
inline std::intptr_t N(const void *p) { return reinterpret_cast<std::intptr_t>(p); }

using Items = std::vector<std::intptr_t>;

inline int compare_ints(const void *a, const void *b) {
  return N(a) < N(b) ? -1 : (N(a) > N(b) ? 1 : 0);
}

// Elements for the sorts: comparisons look at the key only, so equal keys
// with different tags show the tie order.
struct Keyed {
  int key;
  char tag;
};

inline int compare_keys(const void *a, const void *b) {
  int x = static_cast<const Keyed *>(a)->key;
  int y = static_cast<const Keyed *>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The tags of a list of Keyed elements, in order.
template <class List>
std::string tags(const List *list) {
  std::string out;
  for (; list != nullptr; list = list->next)
    out += static_cast<const Keyed *>(list->data)->tag;
  return out;
}

}  // namespace ylist_cases

#endif  // YARVO_TESTS_CONTAINERS_YLIST_CASES_HH
