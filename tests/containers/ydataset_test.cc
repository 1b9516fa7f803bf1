/*
 * Covers three layers that build on each other: quarks, which number strings; datalists, which map
 * such numbers to data; and datasets, which attach a datalist to any address. Small integers stand
 * in for data pointers, and destroy notifications append them to a shared log, so tests can
 * compare the order and number of notifications. Several notifications change the list or dataset
 * they were called for, to pin down when an entry leaves it. The thread test runs all three layers
 * from four threads.
 */
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Carries a number in a pointer that must not be dereferenced. Zero becomes NULL, which the
// setters take as a request to remove, so the data used here starts at 1.
void *as_data(std::uintptr_t n) { return reinterpret_cast<void *>(n); }
std::uintptr_t as_number(const void *p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// Destroy notifications record the data they get, in order.
std::vector<std::uintptr_t> notified;
void record_notify(void *data) { notified.push_back(as_number(data)); }

// Returns the entries in the order of the walk, newest key first. The callback has to be a plain
// function pointer and cannot capture, so the vector travels through user_data.
std::vector<std::pair<YQuark, std::uintptr_t>> datalist_contents(YData **list) {
  std::vector<std::pair<YQuark, std::uintptr_t>> out;
  y_datalist_foreach(
      list,
      [](YQuark key, void *data, void *user_data) {
        static_cast<std::vector<std::pair<YQuark, std::uintptr_t>> *>(user_data)
            ->emplace_back(key, as_number(data));
      },
      &out);
  return out;
}

std::vector<std::pair<YQuark, std::uintptr_t>> dataset_contents(
    const void *location) {
  std::vector<std::pair<YQuark, std::uintptr_t>> out;
  y_dataset_foreach(
      location,
      [](YQuark key, void *data, void *user_data) {
        static_cast<std::vector<std::pair<YQuark, std::uintptr_t>> *>(user_data)
            ->emplace_back(key, as_number(data));
      },
      &out);
  return out;
}

using Contents = std::vector<std::pair<YQuark, std::uintptr_t>>;

// ---- quarks -------------------------------------------------------------

TEST(Quark, NumbersFromOneAndInternsOnce) {
  // A failed lookup must not intern the string, which the next line confirms. The exact numbers in
  // this test and the next two hold only if no quark was made earlier in the process.
  EXPECT_EQ(y_quark_try_string("first"), 0u);
  EXPECT_EQ(y_quark_to_string(1), nullptr);

  char text[] = "first";
  const YQuark first = y_quark_from_string(text);
  EXPECT_EQ(first, 1u);
  const char *interned = y_quark_to_string(first);
  EXPECT_STREQ(interned, "first");
  EXPECT_NE(interned, text);  // a copy
  text[0] = 'F';
  EXPECT_STREQ(y_quark_to_string(first), "first");

  static const char kStatic[] = "second";
  EXPECT_EQ(y_quark_from_static_string(kStatic), 2u);
  EXPECT_EQ(y_quark_to_string(2), kStatic);  // the pointer itself

  // Interning again returns the old quark and keeps the old string.
  EXPECT_EQ(y_quark_from_string("second"), 2u);
  // The same text from another source must not replace the stored pointer, since callers may still
  // hold it.
  EXPECT_EQ(y_quark_to_string(2), kStatic);
  EXPECT_EQ(y_quark_from_static_string("first"), 1u);
  EXPECT_EQ(y_quark_to_string(1), interned);
  EXPECT_EQ(y_quark_try_string("first"), 1u);
  EXPECT_EQ(y_quark_try_string("third"), 0u);

  // Zero means no quark, 3 is one past the last number given out, and the largest value lies far
  // outside.
  EXPECT_EQ(y_quark_to_string(0), nullptr);
  EXPECT_EQ(y_quark_to_string(3), nullptr);
  EXPECT_EQ(y_quark_to_string(0xFFFFFFFFu), nullptr);
}

TEST(Quark, ManyQuarksSurviveTheArrayGrowth) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1100; ++i) texts.push_back("quark-" + std::to_string(i));
  for (int i = 0; i < 1100; ++i)
    ASSERT_EQ(y_quark_from_string(texts[i].c_str()),
              static_cast<YQuark>(i + 1));
  // Numbers start at 1 and indexes at 0, so quark 513 belongs to index 512.
  EXPECT_STREQ(y_quark_to_string(513), "quark-512");
  for (int i = 0; i < 1100; ++i) {
    ASSERT_STREQ(y_quark_to_string(static_cast<YQuark>(i + 1)),
                 texts[i].c_str());
    ASSERT_EQ(y_quark_try_string(texts[i].c_str()), static_cast<YQuark>(i + 1));
  }
  EXPECT_EQ(y_quark_to_string(1101), nullptr);
}

TEST(Quark, NullStringsAreRefused) {
  const struct {
    const char *function;
    YQuark (*call)(const char *);
  } kCases[] = {{"y_quark_try_string", y_quark_try_string},
                {"y_quark_from_string", y_quark_from_string},
                {"y_quark_from_static_string", y_quark_from_static_string}};
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    EXPECT_EQ(c.call(nullptr), 0u);
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ydataset", c.function, "string != NULL"));
  }
  // Gets the first number, so the three refused calls used none up.
  EXPECT_EQ(y_quark_from_string("after"), 1u);
}

// ---- datalists ----------------------------------------------------------

TEST(Datalist, SetGetReplaceAndRemove) {
  notified.clear();
  // A non-null pointer that is no valid address: y_datalist_init() has to overwrite it without
  // looking at what it points to.
  YData *list = static_cast<YData *>(as_data(1));
  y_datalist_init(&list);
  EXPECT_EQ(list, nullptr);
  y_datalist_id_set_data_full(&list, 1, as_data(10), record_notify);
  y_datalist_id_set_data_full(&list, 2, as_data(20), nullptr);
  y_datalist_id_set_data_full(&list, 3, as_data(30), record_notify);
  EXPECT_EQ(datalist_contents(&list), (Contents{{3, 30}, {2, 20}, {1, 10}}));
  EXPECT_EQ(y_datalist_id_get_data(&list, 2), as_data(20));
  EXPECT_EQ(y_datalist_id_get_data(&list, 4), nullptr);
  EXPECT_EQ(y_datalist_id_get_data(&list, 0), nullptr);

  // Replacement keeps the entry's place; a NULL old notification is
  // simply replaced.
  y_datalist_id_set_data_full(&list, 2, as_data(21), record_notify);
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(datalist_contents(&list), (Contents{{3, 30}, {2, 21}, {1, 10}}));

  // Removal with and without notification.
  y_datalist_id_set_data_full(&list, 3, nullptr, nullptr);
  // Setting NULL removes the entry and calls the function stored with it. The 20 replaced earlier
  // is missing from the log because it had none.
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{30}));
  y_datalist_id_remove_no_notify(&list, 1);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{30}));
  y_datalist_id_set_data_full(&list, 9, nullptr, nullptr);  // absent
  y_datalist_id_remove_no_notify(&list, 9);
  y_datalist_id_remove_no_notify(&list, 0);
  // Key 0 is accepted silently when the data is NULL, as there is nothing to remove; with real
  // data it fails the key check tested below.
  y_datalist_id_set_data_full(&list, 0, nullptr, nullptr);  // no message
  EXPECT_EQ(datalist_contents(&list), (Contents{{2, 21}}));

  // Just the entry of key 2 is left, and it is notified through the function that came with 21,
  // hence 30 and then 21.
  y_datalist_clear(&list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{30, 21}));
}

// At namespace scope because a notification receives the data alone and has no other way to reach
// the list.
YData *replaced_list = nullptr;
std::vector<std::uintptr_t> seen_during_notify;
void notify_reading_list(void *data) {
  notified.push_back(as_number(data));
  seen_during_notify.push_back(
      as_number(y_datalist_id_get_data(&replaced_list, 5)));
}

TEST(Datalist, ReplacementNotifiesOnceAfterTheNewDataIsVisible) {
  notified.clear();
  y_datalist_id_set_data_full(&replaced_list, 5, as_data(1),
                              notify_reading_list);
  // Replacing 1 by 2 calls the function stored with 1, not the new one. That function looks up key
  // 5 and must already find 2.
  y_datalist_id_set_data_full(&replaced_list, 5, as_data(2), record_notify);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{1}));
  EXPECT_EQ(seen_during_notify, (std::vector<std::uintptr_t>{2}));
  y_datalist_clear(&replaced_list);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{1, 2}));
}

YData *growing_list = nullptr;
// Adds a new entry while the list is being cleared, for a single data value so that the clearing
// comes to an end.
void notify_adding_once(void *data) {
  notified.push_back(as_number(data));
  if (as_number(data) == 2)
    y_datalist_id_set_data_full(&growing_list, 7, as_data(70), record_notify);
}

TEST(Datalist, ClearGoesNewestFirstAndCatchesAddedEntries) {
  notified.clear();
  for (std::uintptr_t i = 1; i <= 4; ++i)
    y_datalist_id_set_data_full(&growing_list, static_cast<YQuark>(i),
                                as_data(i), notify_adding_once);
  y_datalist_clear(&growing_list);
  EXPECT_EQ(growing_list, nullptr);
  // The notification for 2 adds 70, yet 1 still comes before it: the old entries are finished
  // first, then the added one is cleared as well.
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{4, 3, 2, 1, 70}));
}

TEST(Datalist, EntryRecordsAreRecycledBeyondTheFreeList) {
  // More entries than the free list keeps: the rest go back to the chunk,
  // and every record is reused soundly.
  YData *list = nullptr;
  for (int round = 0; round < 3; ++round) {
    // The data depends on key and round, so a record left from an earlier round would show: key 1
    // holds 3, then 4, then 5.
    for (std::uintptr_t i = 1; i <= 1500; ++i)
      y_datalist_id_set_data_full(&list, static_cast<YQuark>(i),
                                  as_data(i * 3 + round), nullptr);
    for (std::uintptr_t i = 1; i <= 1500; i += 97)
      ASSERT_EQ(y_datalist_id_get_data(&list, static_cast<YQuark>(i)),
                as_data(i * 3 + round));
    y_datalist_clear(&list);
  }
  EXPECT_EQ(list, nullptr);
}

TEST(Datalist, ChecksRefuseAndChangeNothing) {
  notified.clear();
  YData *list = nullptr;
  y_datalist_id_set_data_full(&list, 1, as_data(1), record_notify);
  const auto walk = [](YQuark, void *, void *) {};
  // Each row names the function and expression that the message must carry. A destroy function
  // together with NULL data is refused, because a removal uses the function stored with the entry.
  const struct {
    const char *function;
    const char *expression;
    std::function<void()> call;
  } kCases[] = {
      {"y_datalist_init", "datalist != NULL", [] { y_datalist_init(nullptr); }},
      {"y_datalist_clear", "datalist != NULL",
       [] { y_datalist_clear(nullptr); }},
      {"y_datalist_id_set_data_full", "datalist != NULL",
       [] { y_datalist_id_set_data_full(nullptr, 1, as_data(1), nullptr); }},
      {"y_datalist_id_set_data_full", "destroy_func == NULL",
       [&] { y_datalist_id_set_data_full(&list, 1, nullptr, record_notify); }},
      {"y_datalist_id_set_data_full", "key_id > 0",
       [&] { y_datalist_id_set_data_full(&list, 0, as_data(2), nullptr); }},
      {"y_datalist_id_remove_no_notify", "datalist != NULL",
       [] { y_datalist_id_remove_no_notify(nullptr, 1); }},
      {"y_datalist_id_get_data", "datalist != NULL",
       [] { EXPECT_EQ(y_datalist_id_get_data(nullptr, 1), nullptr); }},
      {"y_datalist_foreach", "datalist != NULL",
       [&] { y_datalist_foreach(nullptr, walk, nullptr); }},
      {"y_datalist_foreach", "func != NULL",
       [&] { y_datalist_foreach(&list, nullptr, nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ydataset", c.function, c.expression));
  }
  EXPECT_EQ(datalist_contents(&list), (Contents{{1, 1}}));
  EXPECT_TRUE(notified.empty());
  y_datalist_clear(&list);
}

// ---- datasets -----------------------------------------------------------

int location_a;
int location_b;

TEST(Dataset, OperationsBeforeAnyDataFindNothing) {
  EXPECT_EQ(y_dataset_id_get_data(&location_a, 1), nullptr);
  y_dataset_id_remove_no_notify(&location_a, 1);
  y_dataset_destroy(&location_a);
  EXPECT_TRUE(dataset_contents(&location_a).empty());
  YData *list = nullptr;
  y_datalist_id_remove_no_notify(&list, 1);
  EXPECT_EQ(list, nullptr);
}

TEST(Dataset, LocationsKeepSeparateData) {
  notified.clear();
  y_dataset_id_set_data_full(&location_a, 1, as_data(11), record_notify);
  y_dataset_id_set_data_full(&location_b, 1, as_data(21), record_notify);
  y_dataset_id_set_data_full(&location_a, 2, as_data(12), nullptr);
  EXPECT_EQ(dataset_contents(&location_a), (Contents{{2, 12}, {1, 11}}));
  EXPECT_EQ(dataset_contents(&location_b), (Contents{{1, 21}}));
  EXPECT_EQ(y_dataset_id_get_data(&location_b, 1), as_data(21));
  EXPECT_EQ(y_dataset_id_get_data(&location_a, 1), as_data(11));
  EXPECT_EQ(y_dataset_id_get_data(&location_a, 0), nullptr);

  // Replacing 11 notifies it at once. The new data 13 has no function, so destroying the dataset
  // later adds nothing to the log.
  y_dataset_id_set_data_full(&location_a, 1, as_data(13), nullptr);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{11}));
  y_dataset_id_remove_no_notify(&location_b, 1);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{11}));
  EXPECT_EQ(y_dataset_id_get_data(&location_b, 1), nullptr);
  EXPECT_TRUE(dataset_contents(&location_b).empty());

  y_dataset_destroy(&location_a);
  EXPECT_EQ(y_dataset_id_get_data(&location_a, 2), nullptr);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{11}));
}

void notify_setting_location_a(void *data) {
  notified.push_back(as_number(data));
  y_dataset_id_set_data_full(&location_a, 9, as_data(90), record_notify);
}

TEST(Dataset, RemovingTheLastKeyDestroysTheDatasetBeforeNotifying) {
  notified.clear();
  y_dataset_id_set_data_full(&location_a, 1, as_data(1),
                             notify_setting_location_a);
  // Removes the last key. Its notification sets key 9 at the same location, so the emptied dataset
  // must be gone by then; otherwise the cleanup could take the new data with it.
  y_dataset_id_set_data_full(&location_a, 1, nullptr, nullptr);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{1}));
  EXPECT_EQ(y_dataset_id_get_data(&location_a, 1), nullptr);
  // Set by the notification into a fresh dataset, so it survived.
  EXPECT_EQ(dataset_contents(&location_a), (Contents{{9, 90}}));
  y_dataset_destroy(&location_a);
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{1, 90}));
  EXPECT_TRUE(dataset_contents(&location_a).empty());
}

// Each notification below 3 sets the next entry: data 1 puts 2 under key 11, data 2 puts 3 under
// key 12, and data 3 adds nothing, which ends the chain.
void notify_refilling_location_b(void *data) {
  notified.push_back(as_number(data));
  if (as_number(data) < 3)
    y_dataset_id_set_data_full(
        &location_b, static_cast<YQuark>(as_number(data) + 10),
        as_data(as_number(data) + 1), notify_refilling_location_b);
}

TEST(Dataset, DestroyLoopsUntilNotificationsStopAddingData) {
  notified.clear();
  y_dataset_id_set_data_full(&location_b, 1, as_data(1),
                             notify_refilling_location_b);
  y_dataset_id_set_data_full(&location_b, 2, as_data(100), record_notify);
  y_dataset_destroy(&location_b);
  // 100 sits under the newer key and goes first. 1, 2 and 3 follow, each added by the notification
  // before it.
  EXPECT_EQ(notified, (std::vector<std::uintptr_t>{100, 1, 2, 3}));
  EXPECT_EQ(y_dataset_id_get_data(&location_b, 13), nullptr);
  EXPECT_TRUE(dataset_contents(&location_b).empty());
}

TEST(Dataset, ManyLocationsComeAndGo) {
  // Locations outlive the one-entry cache and the record free list; a
  // stale cache or record would show as a wrong value here (or under the
  // address sanitizer as a use after free).
  static int locations[2000];
  for (int round = 0; round < 3; ++round) {
    // The data changes with the round, so the same location gets different data each time:
    // location 0 holds 1, then 2, then 3.
    for (std::uintptr_t i = 0; i < 2000; ++i)
      y_dataset_id_set_data_full(&locations[i], 1, as_data(i + 1 + round),
                                 nullptr);
    for (std::uintptr_t i = 0; i < 2000; i += 2)
      y_dataset_destroy(&locations[i]);
    // Odd locations lose their dataset by removing the last key, even ones by the explicit destroy
    // above, so both ways are mixed.
    for (std::uintptr_t i = 1; i < 2000; i += 2)
      y_dataset_id_set_data_full(&locations[i], 1, nullptr, nullptr);
    // The odd step visits even and odd locations in turn: 0, 37, 74 and so on.
    for (std::uintptr_t i = 0; i < 2000; i += 37)
      ASSERT_EQ(y_dataset_id_get_data(&locations[i], 1), nullptr);
  }
}

TEST(Dataset, ChecksRefuseAndChangeNothing) {
  notified.clear();
  y_dataset_id_set_data_full(&location_a, 1, as_data(1), record_notify);
  const auto walk = [](YQuark, void *, void *) {};
  const struct {
    const char *function;
    const char *expression;
    std::function<void()> call;
  } kCases[] = {
      {"y_dataset_id_set_data_full", "dataset_location != NULL",
       [] { y_dataset_id_set_data_full(nullptr, 1, as_data(1), nullptr); }},
      {"y_dataset_id_set_data_full", "destroy_func == NULL",
       [] {
         y_dataset_id_set_data_full(&location_a, 1, nullptr, record_notify);
       }},
      {"y_dataset_id_set_data_full", "key_id > 0",
       [] { y_dataset_id_set_data_full(&location_a, 0, as_data(2), nullptr); }},
      {"y_dataset_id_remove_no_notify", "dataset_location != NULL",
       [] { y_dataset_id_remove_no_notify(nullptr, 1); }},
      {"y_dataset_id_get_data", "dataset_location != NULL",
       [] { EXPECT_EQ(y_dataset_id_get_data(nullptr, 1), nullptr); }},
      {"y_dataset_foreach", "dataset_location != NULL",
       [&] { y_dataset_foreach(nullptr, walk, nullptr); }},
      {"y_dataset_foreach", "func != NULL",
       [] { y_dataset_foreach(&location_a, nullptr, nullptr); }},
      {"y_dataset_destroy", "dataset_location != NULL",
       [] { y_dataset_destroy(nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder log;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(log, "ydataset", c.function, c.expression));
  }
  {
    // Key 0 with NULL data must pass without a message, as it does for a datalist.
    ytest::LogRecorder log;
    y_dataset_id_set_data_full(&location_a, 0, nullptr, nullptr);
    EXPECT_TRUE(log.entries().empty());
  }
  EXPECT_EQ(dataset_contents(&location_a), (Contents{{1, 1}}));
  EXPECT_TRUE(notified.empty());
}

// ---- threads ------------------------------------------------------------

TEST(DatasetThreads, ThreadsShareQuarksAndTheLocationTable) {
  ytest::enable_threads();
  // One row per thread. No two threads use the same location, so each can foresee the data it
  // reads back.
  static int locations[4][64];
  auto work = [](void *arg) -> void * {
    const auto index = as_number(arg);
    bool ok = true;
    for (int round = 0; round < 50; ++round) {
      // Ten names, shared by all threads, so the threads race to intern the same strings and must
      // still get the right text back.
      const std::string name = "key-" + std::to_string(round % 10);
      const YQuark key = y_quark_from_string(name.c_str());
      ok = ok && std::strcmp(y_quark_to_string(key), name.c_str()) == 0;
      for (auto &location : locations[index])
        y_dataset_id_set_data_full(&location, key, as_data(round + 1), nullptr);
      for (auto &location : locations[index])
        ok = ok && y_dataset_id_get_data(&location, key) == as_data(round + 1);
      // Destroys after rounds 4, 9 and so on up to 49, so data of up to five keys gathers at a
      // location and none is left at the end.
      if (round % 5 == 4)
        for (auto &location : locations[index]) y_dataset_destroy(&location);
    }
    YData *list = nullptr;
    // A datalist goes by number alone, so these keys need not belong to interned strings.
    for (YQuark key = 1; key <= 100; ++key)
      y_datalist_id_set_data_full(&list, key, as_data(key), nullptr);
    y_datalist_clear(&list);
    // Adding 1 keeps the success of thread 0 apart from the null that marks a failure.
    return ok ? as_data(index + 1) : nullptr;
  };
  pthread_t threads[4];
  for (std::uintptr_t i = 0; i < 4; ++i)
    ASSERT_EQ(pthread_create(&threads[i], nullptr, work, as_data(i)), 0);
  for (std::uintptr_t i = 0; i < 4; ++i) {
    // Starts at a value that no thread returns, so a join that stores nothing fails the check.
    void *result = as_data(99);
    pthread_join(threads[i], &result);
    EXPECT_EQ(result, as_data(i + 1));
  }
  // Round 9 interned this name in each thread, so the plain lookup must find it under the same
  // number.
  EXPECT_EQ(y_quark_try_string("key-9"), y_quark_from_string("key-9"));
}

}  // namespace
