// Sequences of edits, searches, walks and sorts on a doubly or a singly
// linked list, checked after each step against a std::vector of the data
// pointers: the elements in order, every prev link of a doubly linked
// list, what each search finds, where sorted insertion puts an element,
// and the order both merge sorts give equal elements (reverse input order
// for the recursive sort; for the natural one, later runs first and each
// run in its own order).
//
// Input: a byte choosing the list kind, then a stream of operations, each
// an opcode byte and its operands.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

using Model = std::vector<void *>;

// Long enough for the sort's path for long lists.
constexpr size_t kMostNodes = 4096;
constexpr unsigned int kLongestRun = 256;

// Data pointers from a small set, so that lists hold the same pointer
// more than once; the last one is NULL. They compare by a key that many
// distinct pointers share, so sorts meet ties they can be told apart by.
constexpr unsigned int kDataValues = 97;
constexpr uintptr_t kKeys = 12;

void *data_from(unsigned int byte) {
  const unsigned int id = byte % kDataValues;
  return id + 1 == kDataValues ? nullptr
                               : reinterpret_cast<void *>(uintptr_t{id + 1} << 4);
}

uintptr_t key_of(const void *data) {
  return data == nullptr ? 0 : ((reinterpret_cast<uintptr_t>(data) >> 4) - 1) % kKeys;
}

int compare_keys(const void *a, const void *b) {
  const uintptr_t x = key_of(a), y = key_of(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool key_less(const void *a, const void *b) { return compare_keys(a, b) < 0; }

void collect(void *data, void *out) { static_cast<Model *>(out)->push_back(data); }

// ---- models -------------------------------------------------------------

// Sorted insertion goes before the first element that the new one does not
// compare greater than, or at the end.
size_t sorted_place(const Model &model, const void *data) {
  size_t i = 0;
  while (i < model.size() && compare_keys(data, model[i]) > 0) ++i;
  return i;
}

// The recursive merge sort puts equal elements in reverse input order.
Model model_sort(Model model) {
  std::reverse(model.begin(), model.end());
  std::stable_sort(model.begin(), model.end(), key_less);
  return model;
}

// The natural merge sort keeps each ascending run's order among equal
// elements and puts those of later runs first.
Model model_sort2(const Model &model) {
  struct Item {
    void *data;
    size_t run;
  };
  std::vector<Item> items;
  size_t run = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    if (i > 0 && compare_keys(model[i - 1], model[i]) > 0) ++run;
    items.push_back({model[i], run});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    const int order = compare_keys(a.data, b.data);
    return order != 0 ? order < 0 : a.run > b.run;
  });
  Model sorted;
  for (const Item &item : items) sorted.push_back(item.data);
  return sorted;
}

long first_index_of(const Model &model, const void *data) {
  const auto found = std::find(model.begin(), model.end(), data);
  return found == model.end() ? -1 : found - model.begin();
}

long first_key_match(const Model &model, const void *data) {
  for (size_t i = 0; i < model.size(); ++i)
    if (compare_keys(model[i], data) == 0) return static_cast<long>(i);
  return -1;
}

// An index, a position past the end, or the largest one.
unsigned int any_index(yfuzz::Reader &in, size_t length) {
  const unsigned int choice = in.wide_below(static_cast<unsigned int>(length) + 3);
  return choice == length + 2 ? UINT_MAX : choice;
}

// ---- doubly linked lists ------------------------------------------------

void check_list(const YList *list, const Model &model) {
  const YList *prev = nullptr;
  size_t i = 0;
  for (const YList *node = list; node != nullptr; node = node->next, ++i) {
    YFUZZ_CHECK(i < model.size());
    YFUZZ_CHECK(node->prev == prev && node->data == model[i]);
    prev = node;
  }
  YFUZZ_CHECK(i == model.size());
}

YList *list_of_run(yfuzz::Reader &in, Model &model) {
  const unsigned int length = in.below(kLongestRun);
  const unsigned int first = in.byte(), stride = in.byte();
  YList *run = nullptr;
  for (unsigned int i = 0; i < length; ++i) {
    void *data = data_from(first + i * stride);
    run = y_list_prepend(run, data);
    model.push_back(data);
  }
  return y_list_reverse(run);
}

void run_list(yfuzz::Reader &in, YList *&list, Model &model) {
  const uint8_t op = in.byte();
  const size_t length = model.size();
  void *data = data_from(in.byte());
  const bool full = length >= kMostNodes;
  switch (op % 19) {
    case 0:
      if (full) break;
      list = y_list_append(list, data);
      model.push_back(data);
      break;
    case 1: {  // before the first node (at the length), or before any node
      if (full) break;
      const unsigned int at = in.wide_below(static_cast<unsigned int>(length) + 1);
      if (at == length) {
        YList *node = y_list_prepend(list, data);
        YFUZZ_CHECK(node->next == list && node->prev == nullptr);
        list = node;
        model.insert(model.begin(), data);
        break;
      }
      YList *next = y_list_nth(list, at);
      YList *before = next->prev;
      YList *node = y_list_prepend(next, data);
      YFUZZ_CHECK(node->data == data && node->next == next && node->prev == before);
      if (at == 0) list = node;
      model.insert(model.begin() + at, data);
      break;
    }
    case 2: {  // -1 appends, as does any position from the length on
      if (full) break;
      const int position = static_cast<int>(in.wide_below(static_cast<unsigned int>(length) + 3)) - 1;
      list = y_list_insert(list, data, position);
      if (position < 0 || static_cast<size_t>(position) >= length)
        model.push_back(data);
      else
        model.insert(model.begin() + position, data);
      break;
    }
    case 3:
      if (full) break;
      model.insert(model.begin() + static_cast<long>(sorted_place(model, data)), data);
      list = y_list_insert_sorted(list, data, compare_keys);
      break;
    case 4: {
      list = y_list_remove(list, data);
      const long at = first_index_of(model, data);
      if (at >= 0) model.erase(model.begin() + at);
      break;
    }
    case 5: {  // unlink a node, or none
      if (length == 0 || (op & 0x80)) {
        YFUZZ_CHECK(y_list_remove_link(list, nullptr) == list);
        break;
      }
      const unsigned int at = in.wide_below(static_cast<unsigned int>(length));
      YList *link = y_list_nth(list, at);
      list = y_list_remove_link(list, link);
      YFUZZ_CHECK(link->next == nullptr && link->prev == nullptr);
      y_list_free_1(link);
      model.erase(model.begin() + at);
      break;
    }
    case 6:
      list = y_list_reverse(list);
      std::reverse(model.begin(), model.end());
      break;
    case 7: {  // a run, or nothing, behind the list
      if (full) break;
      YList *run = list_of_run(in, model);
      if (op & 0x80) {
        list = y_list_concat(list, run);
      } else {
        // Concatenating onto nothing gives the run itself.
        YList *joined = y_list_concat(nullptr, run);
        YFUZZ_CHECK(joined == run && (run == nullptr || run->prev == nullptr));
        list = y_list_concat(list, joined);
      }
      YFUZZ_CHECK(y_list_concat(list, nullptr) == list);
      break;
    }
    case 8: {  // a copy has new nodes and the same data
      YList *copy = y_list_copy(list);
      check_list(copy, model);
      YFUZZ_CHECK(length == 0 || copy != list);
      y_list_free(copy);
      break;
    }
    case 9: {
      const unsigned int n = any_index(in, length);
      YList *node = y_list_nth(list, n);
      if (n >= length) {
        YFUZZ_CHECK(node == nullptr && y_list_nth_data(list, n) == nullptr);
        break;
      }
      YFUZZ_CHECK(node != nullptr && node->data == model[n]);
      YFUZZ_CHECK(y_list_nth_data(list, n) == model[n]);
      YFUZZ_CHECK(y_list_position(list, node) == static_cast<int>(n));
      YFUZZ_CHECK(y_list_first(node) == list);
      YFUZZ_CHECK(y_list_last(node) == y_list_nth(list, static_cast<unsigned int>(length - 1)));
      break;
    }
    case 10: {
      const long at = first_index_of(model, data);
      YList *node = y_list_find(list, data);
      YFUZZ_CHECK(y_list_index(list, data) == at);
      if (at < 0) {
        YFUZZ_CHECK(node == nullptr);
      } else {
        YFUZZ_CHECK(node != nullptr && y_list_position(list, node) == at);
      }
      // A node of another list is at no position.
      YList *stranger = y_list_alloc();
      YFUZZ_CHECK(y_list_position(list, stranger) == -1);
      y_list_free_1(stranger);
      break;
    }
    case 11: {
      const long at = first_key_match(model, data);
      YList *node = y_list_find_custom(list, data, compare_keys);
      YFUZZ_CHECK(at < 0 ? node == nullptr : y_list_position(list, node) == at);
      break;
    }
    case 12:
      list = y_list_sort(list, compare_keys);
      model = model_sort(model);
      break;
    case 13:
      list = y_list_sort2(list, compare_keys);
      model = model_sort2(model);
      break;
    case 14: {
      Model seen;
      y_list_foreach(list, collect, &seen);
      YFUZZ_CHECK(seen == model);
      YFUZZ_CHECK(y_list_length(list) == length);
      break;
    }
    case 15:
      y_list_free(list);
      list = nullptr;
      model.clear();
      break;
    case 16: {  // the checks of a missing function leave the list alone
      yfuzz::LogCounter log;
      switch (op >> 6) {
        case 0:
          y_list_foreach(list, nullptr, nullptr);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        case 1:
          YFUZZ_CHECK(y_list_find_custom(list, data, nullptr) == list);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        case 2:
          YFUZZ_CHECK(y_list_insert_sorted(list, data, nullptr) == list);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        default:
          YFUZZ_CHECK(y_list_sort2(list, nullptr) == list);
          YFUZZ_CHECK(log.one_check("compare_func != NULL"));
          break;
      }
      break;
    }
    default: {  // a long run at the end, for the sorts
      if (full) break;
      YList *run = list_of_run(in, model);
      list = y_list_concat(list, run);
      break;
    }
  }
  check_list(list, model);
}

// ---- singly linked lists ------------------------------------------------

void check_slist(const YSList *list, const Model &model) {
  size_t i = 0;
  for (const YSList *node = list; node != nullptr; node = node->next, ++i) {
    YFUZZ_CHECK(i < model.size());
    YFUZZ_CHECK(node->data == model[i]);
  }
  YFUZZ_CHECK(i == model.size());
}

YSList *slist_of_run(yfuzz::Reader &in, Model &model) {
  const unsigned int length = in.below(kLongestRun);
  const unsigned int first = in.byte(), stride = in.byte();
  YSList *run = nullptr;
  for (unsigned int i = 0; i < length; ++i) {
    void *data = data_from(first + i * stride);
    run = y_slist_prepend(run, data);
    model.push_back(data);
  }
  return y_slist_reverse(run);
}

void run_slist(yfuzz::Reader &in, YSList *&list, Model &model) {
  const uint8_t op = in.byte();
  const size_t length = model.size();
  void *data = data_from(in.byte());
  const bool full = length >= kMostNodes;
  switch (op % 17) {
    case 0:
      if (full) break;
      list = y_slist_append(list, data);
      model.push_back(data);
      break;
    case 1: {
      if (full) break;
      YSList *node = y_slist_prepend(list, data);
      YFUZZ_CHECK(node->next == list && node->data == data);
      list = node;
      model.insert(model.begin(), data);
      break;
    }
    case 2: {  // -1 appends; a position past the end lands at the end
      if (full) break;
      const int position = static_cast<int>(in.wide_below(static_cast<unsigned int>(length) + 3)) - 1;
      list = y_slist_insert(list, data, position);
      if (position < 0 || static_cast<size_t>(position) >= length)
        model.push_back(data);
      else
        model.insert(model.begin() + position, data);
      break;
    }
    case 3:
      if (full) break;
      model.insert(model.begin() + static_cast<long>(sorted_place(model, data)), data);
      list = y_slist_insert_sorted(list, data, compare_keys);
      break;
    case 4: {
      list = y_slist_remove(list, data);
      const long at = first_index_of(model, data);
      if (at >= 0) model.erase(model.begin() + at);
      break;
    }
    case 5: {  // unlink a node, or try one that is in no list
      if (length == 0 || (op & 0x80)) {
        YSList *stranger = y_slist_prepend(nullptr, data);
        YSList *marker = y_slist_alloc();
        stranger->next = marker;
        YFUZZ_CHECK(y_slist_remove_link(list, stranger) == list);
        YFUZZ_CHECK(stranger->next == marker);
        y_slist_free(stranger);
        break;
      }
      const unsigned int at = in.wide_below(static_cast<unsigned int>(length));
      YSList *link = y_slist_nth(list, at);
      list = y_slist_remove_link(list, link);
      YFUZZ_CHECK(link->next == nullptr);
      y_slist_free_1(link);
      model.erase(model.begin() + at);
      break;
    }
    case 6:
      list = y_slist_reverse(list);
      std::reverse(model.begin(), model.end());
      break;
    case 7: {
      if (full) break;
      YSList *run = slist_of_run(in, model);
      list = (op & 0x80) ? y_slist_concat(list, run)
                         : y_slist_concat(list, y_slist_concat(nullptr, run));
      YFUZZ_CHECK(y_slist_concat(list, nullptr) == list);
      break;
    }
    case 8: {
      YSList *copy = y_slist_copy(list);
      check_slist(copy, model);
      YFUZZ_CHECK(length == 0 || copy != list);
      y_slist_free(copy);
      break;
    }
    case 9: {
      const unsigned int n = any_index(in, length);
      YSList *node = y_slist_nth(list, n);
      if (n >= length) {
        YFUZZ_CHECK(node == nullptr && y_slist_nth_data(list, n) == nullptr);
        break;
      }
      YFUZZ_CHECK(node != nullptr && node->data == model[n]);
      YFUZZ_CHECK(y_slist_nth_data(list, n) == model[n]);
      YFUZZ_CHECK(y_slist_position(list, node) == static_cast<int>(n));
      YFUZZ_CHECK(y_slist_last(node) == y_slist_nth(list, static_cast<unsigned int>(length - 1)));
      break;
    }
    case 10: {
      const long at = first_index_of(model, data);
      YSList *node = y_slist_find(list, data);
      YFUZZ_CHECK(y_slist_index(list, data) == at);
      if (at < 0) {
        YFUZZ_CHECK(node == nullptr);
      } else {
        YFUZZ_CHECK(node != nullptr && y_slist_position(list, node) == at);
      }
      break;
    }
    case 11: {
      const long at = first_key_match(model, data);
      YSList *node = y_slist_find_custom(list, data, compare_keys);
      YFUZZ_CHECK(at < 0 ? node == nullptr : y_slist_position(list, node) == at);
      break;
    }
    case 12:
      list = y_slist_sort(list, compare_keys);
      model = model_sort(model);
      break;
    case 13: {
      Model seen;
      y_slist_foreach(list, collect, &seen);
      YFUZZ_CHECK(seen == model);
      YFUZZ_CHECK(y_slist_length(list) == length);
      break;
    }
    case 14:
      y_slist_free(list);
      list = nullptr;
      model.clear();
      break;
    case 15: {
      yfuzz::LogCounter log;
      switch (op >> 6) {
        case 0:
          y_slist_foreach(list, nullptr, nullptr);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        case 1:
          YFUZZ_CHECK(y_slist_find_custom(list, data, nullptr) == list);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        case 2:
          YFUZZ_CHECK(y_slist_insert_sorted(list, data, nullptr) == list);
          YFUZZ_CHECK(log.one_check("func != NULL"));
          break;
        default:
          YFUZZ_CHECK(y_slist_sort(list, nullptr) == list);
          YFUZZ_CHECK(log.one_check("compare_func != NULL"));
          break;
      }
      break;
    }
    default: {
      if (full) break;
      YSList *run = slist_of_run(in, model);
      list = y_slist_concat(list, run);
      break;
    }
  }
  check_slist(list, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  Model model;
  if (in.byte() & 1) {
    YSList *list = nullptr;
    while (!in.empty()) run_slist(in, list, model);
    y_slist_free(list);
  } else {
    YList *list = nullptr;
    while (!in.empty()) run_list(in, list, model);
    y_list_free(list);
  }
  return 0;
}
