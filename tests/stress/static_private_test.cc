// Static private values under several waves of eight threads: each thread
// sets records in its own order, reads back only its own values, sees a
// replaced value notified at once, and has the values it leaves notified
// when it ends, in index order, in that same thread. The per-thread texts
// built on them follow.
#include <sched.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

constexpr int kRecords = 12;
YStaticPrivate records[kRecords] = {};

// A value knows its record and the thread that set it.
struct Value {
  int record;
  int thread;
};

// Per thread: its index in the wave, and whether its body has returned, so
// that a notification can tell a replacement from the thread's end.
thread_local int current_thread = -1;
thread_local bool body_done = false;

struct Notification {
  const Value *value;
  int notifying_thread;
  bool at_thread_end;
  int locks_held;
};

std::mutex notifications_mutex;
std::vector<Notification> notifications;

void note_released(void *data) {
  const Notification n{static_cast<const Value *>(data), current_thread,
                       body_done, ytest::locks_held()};
  std::lock_guard<std::mutex> hold(notifications_mutex);
  notifications.push_back(n);
}

TEST(StaticPrivateStress, ValuesStayPerThreadAndAreNotifiedAtThreadEnd) {
  ytest::enable_threads_counting_locks();
  constexpr int kWaves = 16;
  constexpr int kSetsPerThread = 40;
  std::vector<Value> values;
  values.reserve(kWaves * kStressThreads * kSetsPerThread);
  for (int wave = 0; wave < kWaves; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    notifications.clear();
    // The values each thread sets, and what it leaves set at its end.
    std::vector<std::vector<const Value *>> replaced(kStressThreads);
    std::vector<std::map<int, const Value *>> left(kStressThreads);
    std::vector<int> foreign(kStressThreads);
    const size_t first_value = values.size();
    values.resize(first_value + kStressThreads * kSetsPerThread);
    ytest::run_together(kStressThreads, [&](int t) {
      current_thread = t;
      std::mt19937 random = ytest::thread_random(14008 + wave, t);
      // A new thread has no values yet, whatever others have set.
      for (YStaticPrivate &record : records)
        if (y_static_private_get(&record) != nullptr) ++foreign[t];
      for (int s = 0; s < kSetsPerThread; ++s) {
        const int r = static_cast<int>(random() % kRecords);
        Value *value = &values[first_value + t * kSetsPerThread + s];
        *value = {r, t};
        auto previous = left[t].find(r);
        if (previous != left[t].end()) replaced[t].push_back(previous->second);
        y_static_private_set(&records[r], value, note_released);
        left[t][r] = value;
        for (const auto &[record, expected] : left[t])
          if (y_static_private_get(&records[record]) != expected) ++foreign[t];
      }
      body_done = true;
    });

    std::vector<std::vector<const Notification *>> at_end(kStressThreads);
    std::set<const Value *> notified;
    for (const Notification &n : notifications) {
      EXPECT_TRUE(notified.insert(n.value).second) << "notified twice";
      EXPECT_EQ(n.notifying_thread, n.value->thread);
      EXPECT_EQ(n.locks_held, 0);
      if (n.at_thread_end) at_end[n.value->thread].push_back(&n);
    }
    for (int t = 0; t < kStressThreads; ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      EXPECT_EQ(foreign[t], 0);
      for (const Value *value : replaced[t]) EXPECT_EQ(notified.count(value), 1u);
      // What a thread left is notified at its end, one by one in index
      // order, and nothing else is.
      std::vector<const Value *> expected;
      for (const auto &[record, value] : left[t]) expected.push_back(value);
      std::sort(expected.begin(), expected.end(), [](const Value *a, const Value *b) {
        return records[a->record].index < records[b->record].index;
      });
      std::vector<const Value *> got;
      for (const Notification *n : at_end[t]) got.push_back(n->value);
      EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(notified.size(), notifications.size());
  }
  std::set<unsigned int> indexes;
  for (YStaticPrivate &record : records) indexes.insert(record.index);
  EXPECT_EQ(indexes.size(), static_cast<size_t>(kRecords));
  EXPECT_EQ(indexes.count(0), 0u);
}

// The text of an unknown signal lives in a buffer of the calling thread:
// all threads format theirs at once, and each reads back its own number.
TEST(StaticPrivateStress, UnknownSignalTextsStayWithTheirThread) {
  ytest::enable_threads();
  constexpr int kRounds = 2000;
  int wrong[kStressThreads] = {};
  ytest::run_together(kStressThreads, [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const int signum = 1000 + t * kRounds + round;
      const char *text = y_strsignal(signum);
      sched_yield();
      if (text != "unknown signal (" + std::to_string(signum) + ")") ++wrong[t];
    }
  });
  for (int t = 0; t < kStressThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
