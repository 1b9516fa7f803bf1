// Quarks, datalists and datasets under eight threads at once: the quark
// table is shared by all, the dataset table holds the locations of all
// threads, and the entry records come from one pool.
#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

// Strings that live for the whole process, as interning by pointer needs.
const std::vector<std::string> &quark_names() {
  static const auto *names = [] {
    auto *made = new std::vector<std::string>;
    for (int i = 0; i < 3000; ++i) made->push_back("stress quark " + std::to_string(i));
    return made;
  }();
  return *names;
}

// Every thread interns every string, each in its own order and by copy or
// by pointer at random, and looks strings up in between. Each string must
// get one quark in all threads, the quarks must be 1 to n with none
// skipped or doubled, and each must name its string.
TEST(QuarkStress, EveryThreadGetsTheSameQuarkForAString) {
  ytest::enable_threads();
  const std::vector<std::string> &names = quark_names();
  const size_t n = names.size();
  std::vector<std::vector<YQuark>> seen(kStressThreads, std::vector<YQuark>(n));
  std::vector<std::vector<YQuark>> tried(kStressThreads, std::vector<YQuark>(n));
  int misnamed[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14005, t);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i : order) {
      const char *name = names[i].c_str();
      tried[t][i] = y_quark_try_string(name);
      const YQuark quark = random() % 2 == 0 ? y_quark_from_string(name)
                                             : y_quark_from_static_string(name);
      seen[t][i] = quark;
      const char *text = y_quark_to_string(quark);
      if (text == nullptr || names[i] != text) ++misnamed[t];
    }
  });
  std::set<YQuark> distinct;
  for (size_t i = 0; i < n; ++i) {
    distinct.insert(seen[0][i]);
    for (int t = 0; t < kStressThreads; ++t) {
      EXPECT_EQ(seen[t][i], seen[0][i]) << names[i] << " in thread " << t;
      if (tried[t][i] != 0) {
        EXPECT_EQ(tried[t][i], seen[0][i]) << names[i];
      }
    }
    EXPECT_STREQ(y_quark_to_string(seen[0][i]), names[i].c_str());
  }
  ASSERT_EQ(distinct.size(), n);
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(*distinct.rbegin(), n);
  for (int t = 0; t < kStressThreads; ++t) EXPECT_EQ(misnamed[t], 0) << t;
}

// ---- keyed data --------------------------------------------------------

// What the notifications of one thread saw: each value notified, and
// whether any ran with other than the dataset lock held.
struct Notified {
  std::vector<void *> values;
  int wrongly_locked = 0;
};
thread_local Notified *notified = nullptr;

void note_destroyed(void *value) {
  notified->values.push_back(value);
  // The dataset lock, and nothing else, is held while notifications run.
  if (ytest::locks_held() != 1) ++notified->wrongly_locked;
}

void *tag(int thread, unsigned int serial) {
  return reinterpret_cast<void *>((static_cast<std::uintptr_t>(thread) << 32) |
                                  (serial + 1));
}

void collect_entry(YQuark key, void *data, void *entries) {
  (*static_cast<std::map<YQuark, void *> *>(entries))[key] = data;
}

// Each thread keeps data at locations of its own and in datalists of its
// own, sets, replaces, removes (with and without notification), reads,
// walks and destroys them at random against a model, and in the end checks
// that every value was notified exactly once unless it was removed without
// notification.
TEST(DatasetStress, ThreadsKeepDataAtTheirOwnLocations) {
  ytest::enable_threads_counting_locks();
  constexpr int kOperations = 60000;
  constexpr int kPlaces = 16;  // locations, and as many datalists
  constexpr int kKeys = 6;
  YQuark keys[kKeys];
  for (int k = 0; k < kKeys; ++k)
    keys[k] = y_quark_from_string(("stress key " + std::to_string(k)).c_str());
  struct Outcome {
    int wrong = 0;
    int wrongly_locked = 0;
    std::multiset<void *> expected_notified;
    std::multiset<void *> notified;
  };
  std::vector<Outcome> outcomes(kStressThreads);
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14006, t);
    Outcome &outcome = outcomes[t];
    Notified own;
    notified = &own;
    char locations[kPlaces];
    YData *datalists[kPlaces] = {};
    std::map<YQuark, void *> models[2][kPlaces];  // [0] datasets, [1] lists
    unsigned int serial = 0;

    const auto drop_from_model = [&](std::map<YQuark, void *> &model,
                                     YQuark key, bool notify) {
      auto found = model.find(key);
      if (found == model.end()) return;
      if (notify) outcome.expected_notified.insert(found->second);
      model.erase(found);
    };
    const auto entries_of = [&](int list, int place) {
      std::map<YQuark, void *> entries;
      if (list)
        y_datalist_foreach(&datalists[place], collect_entry, &entries);
      else
        y_dataset_foreach(&locations[place], collect_entry, &entries);
      return entries;
    };

    for (int op = 0; op < kOperations; ++op) {
      const int list = static_cast<int>(random() % 2);
      const int place = static_cast<int>(random() % kPlaces);
      const YQuark key = keys[random() % kKeys];
      std::map<YQuark, void *> &model = models[list][place];
      const void *location = &locations[place];
      YData **datalist = &datalists[place];
      switch (random() % 6) {
        case 0:
        case 1: {
          void *value = tag(t, serial++);
          drop_from_model(model, key, true);
          model[key] = value;
          if (list)
            y_datalist_id_set_data_full(datalist, key, value, note_destroyed);
          else
            y_dataset_id_set_data_full(location, key, value, note_destroyed);
          break;
        }
        case 2:
          drop_from_model(model, key, true);
          if (list)
            y_datalist_id_set_data_full(datalist, key, nullptr, nullptr);
          else
            y_dataset_id_set_data_full(location, key, nullptr, nullptr);
          break;
        case 3:
          drop_from_model(model, key, false);
          if (list)
            y_datalist_id_remove_no_notify(datalist, key);
          else
            y_dataset_id_remove_no_notify(location, key);
          break;
        case 4: {
          const auto found = model.find(key);
          void *expected = found != model.end() ? found->second : nullptr;
          void *got = list ? y_datalist_id_get_data(datalist, key)
                           : y_dataset_id_get_data(location, key);
          if (got != expected) ++outcome.wrong;
          break;
        }
        default:
          if (entries_of(list, place) != model) ++outcome.wrong;
          if (random() % 4 == 0) {
            while (!model.empty()) drop_from_model(model, model.begin()->first, true);
            if (list)
              y_datalist_clear(datalist);
            else
              y_dataset_destroy(location);
          }
          break;
      }
    }
    for (int place = 0; place < kPlaces; ++place) {
      for (int list = 0; list < 2; ++list) {
        if (entries_of(list, place) != models[list][place]) ++outcome.wrong;
        for (const auto &[key, value] : models[list][place])
          outcome.expected_notified.insert(value);
      }
      y_dataset_destroy(&locations[place]);
      y_datalist_clear(&datalists[place]);
    }
    outcome.notified.insert(own.values.begin(), own.values.end());
    outcome.wrongly_locked = own.wrongly_locked;
    notified = nullptr;
  });
  for (int t = 0; t < kStressThreads; ++t) {
    EXPECT_EQ(outcomes[t].wrong, 0) << "thread " << t;
    EXPECT_EQ(outcomes[t].wrongly_locked, 0) << "thread " << t;
    EXPECT_TRUE(outcomes[t].notified == outcomes[t].expected_notified)
        << "thread " << t << ": " << outcomes[t].notified.size()
        << " notifications, " << outcomes[t].expected_notified.size()
        << " expected";
  }
}

}  // namespace
