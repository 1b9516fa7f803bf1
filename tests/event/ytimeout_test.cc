/*
 * Runs timeout and idle functions through the main loop and checks when they are called, in what
 * order, and how long the loop asks to wait. Most tests set a FakeClock, add sources whose data is
 * a Call, replace the poll function and step y_main_iteration by hand. The callbacks and poll
 * functions are plain functions, so they write to the running test through file-level pointers,
 * which the fixture sets in SetUp and clears in TearDown. The result is a list such as "tick@250",
 * compared as a whole so that a missing, extra or misplaced call shows up.
 */
#include <time.h>

#include <climits>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/yclock.hh"
#include "tests/support/ylockcount.hh"
#include "tests/support/ypollgate.hh"
#include "tests/support/ytest.hh"

namespace {

using Events = std::vector<std::string>;
using ytest::FakeClock;

// Points at the fixture's events_ while a test runs and is null otherwise, so a source that
// outlived its test would write through null.
Events *events = nullptr;

// ---- the functions of the sources under test -------------------------------

// A timeout or idle function: its data is the Call, which says how often it
// returns TRUE and records each call with the time the library reads.
struct Call {
  std::string name;
  // With 0 the function runs once and ends its source; with 2 it runs three times, returning TRUE,
  // TRUE, FALSE.
  int true_calls = INT_MAX;  // calls that return TRUE before one returns FALSE
  int calls = 0;
  std::function<void()> on_call;
};

// Milliseconds since 10 s on the clock the library reads.
long ms_since_10s() {
  YTimeVal now;
  y_get_current_time(&now);
  // At 11.3 s this gives 1300. Microseconds below a whole millisecond are dropped.
  return (now.tv_sec - 10) * 1000 + now.tv_usec / 1000;
}

// The event is recorded before on_call runs, so its time is that of the call's start even when
// on_call moves the clock. The held-lock count must be zero because a callback may call back into
// the library, for example to quit the loop.
int counted(void *data) {
  auto *call = static_cast<Call *>(data);
  EXPECT_EQ(ytest::locks_held(), 0) << call->name << " runs locked";
  events->push_back(call->name + "@" + std::to_string(ms_since_10s()));
  if (call->on_call) call->on_call();
  return ++call->calls <= call->true_calls;
}

// The destroy notification carries no time. It appears once a source ends, whether its function
// returned FALSE or it was removed by id or by data.
void notified(void *data) {
  auto *call = static_cast<Call *>(data);
  EXPECT_EQ(ytest::locks_held(), 0) << call->name << " notified locked";
  events->push_back(call->name + ":notify");
}

// ---- poll functions --------------------------------------------------------

std::vector<int> *poll_timeouts = nullptr;
// Lets a test act between the prepare and check passes of one iteration. It is empty unless a test
// sets it.
std::function<void()> during_poll;
FakeClock *passing_clock = nullptr;

// Returns at once, as if the time limit had passed without the clock moving.
int recording_poll(YPollFD *, unsigned int, int timeout) {
  // The limit is recorded before the hook runs, and the result 0 reports no ready descriptor, so
  // the outcome of the iteration rests on the sources alone.
  poll_timeouts->push_back(timeout);
  if (during_poll) during_poll();
  return 0;
}

// Lets the time that the loop would wait pass at once.
int time_passing_poll(YPollFD *, unsigned int, int timeout) {
  // A negative limit means waiting without end. A test with a pending timeout must not produce
  // one, and moving the clock backwards is avoided by the test for a positive limit below.
  EXPECT_GE(timeout, 0) << "the loop would wait forever";
  poll_timeouts->push_back(timeout);
  if (timeout > 0) passing_clock->advance_ms(timeout);
  return 0;
}

// Owns what the callbacks use: the Call objects, the recorded events and waits, and the ids of the
// sources to remove afterwards. Tests create a Call with call() and hand its address to the
// library as source data, so the fixture has to keep it in place until the source is gone.
class Timeouts : public testing::Test {
 protected:
  void SetUp() override {
    ytest::enable_threads_counting_locks();
    events = &events_;
    poll_timeouts = &poll_timeouts_;
  }
  void TearDown() override {
    // Removal comes first because it can call notified, which still needs events and the Call.
    // Some ids belong to sources that have already ended, so the result is ignored.
    for (unsigned int id : ids_) y_source_remove(id);
    y_main_set_poll_func(nullptr);
    during_poll = nullptr;
    passing_clock = nullptr;
    poll_timeouts = nullptr;
    events = nullptr;
  }

  // Returns a reference that stays good while later calls are added, which tests with several
  // sources rely on.
  Call &call(const std::string &name, int true_calls = INT_MAX) {
    Call &call = calls_.emplace_back();
    call.name = name;
    call.true_calls = true_calls;
    return call;
  }
  unsigned int add_timeout(Call &call, int interval, int priority = 0) {
    return keep(y_timeout_add_full(priority, interval, counted, &call, notified));
  }
  unsigned int add_idle(Call &call, int priority = 200) {
    return keep(y_idle_add_full(priority, counted, &call, notified));
  }
  // Remembers the id for TearDown and passes it through, so that it can wrap any call that adds a
  // source.
  unsigned int keep(unsigned int id) {
    ids_.push_back(id);
    return id;
  }

  // A deque does not move its elements when it grows at the end. A vector could, which would leave
  // the library holding stale data pointers.
  std::deque<Call> calls_;
  std::vector<unsigned int> ids_;
  Events events_;
  std::vector<int> poll_timeouts_;
};

// ---- timing arithmetic -----------------------------------------------------

TEST_F(Timeouts, PollWaitsTheRemainingWholeMilliseconds) {
  struct Case {
    const char *what;
    YTimeVal added;
    int interval;
    YTimeVal now;
    int poll_timeout;
    bool due;
  };
  // The expected waits equal the difference in seconds times 1000 plus the difference in
  // microseconds divided by 1000, cut towards zero. From 10.998500 to 11.001000 that is 1000 +
  // (1000 - 998500) / 1000 = 1000 - 997 = 3, while the same 2.5 ms inside one second give 2500 /
  // 1000 = 2. With 900 us left the wait is 0 and the timeout counts as due.
  const Case cases[] = {
      {"0 ms", {10, 0}, 0, {10, 0}, 0, true},
      {"900 us left in the second", {9, 999900}, 1, {10, 0}, 0, true},
      {"500 us left across a second", {10, 999000}, 1, {10, 999500}, 1, false},
      {"2.5 ms left", {10, 500500}, 2, {10, 500000}, 2, false},
      {"2.5 ms left across a second", {10, 998000}, 3, {10, 998500}, 3, false},
      {"700 ms from 10.6 s, at once", {10, 600000}, 700, {10, 600000}, 700, false},
      {"700 ms from 10.6 s, carried once", {10, 600000}, 700, {10, 999999}, 301,
       false},
      {"700 ms from 10.6 s, 1 ms left", {10, 600000}, 700, {11, 299000}, 1, false},
      {"700 ms from 10.6 s, due", {10, 600000}, 700, {11, 300000}, 0, true},
      {"long overdue", {10, 0}, 5, {20, 0}, 0, true},
  };
  y_main_set_poll_func(recording_poll);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock(c.added.tv_sec, c.added.tv_usec);
    Call &timeout = call(c.what);
    // The timeout takes its start from the clock, so it must be added before the clock is set to
    // the time of the iteration.
    const unsigned int id = add_timeout(timeout, c.interval);
    clock.set(c.now.tv_sec, c.now.tv_usec);
    poll_timeouts_.clear();
    EXPECT_EQ(y_main_iteration(TRUE), c.due);
    EXPECT_EQ(poll_timeouts_, std::vector<int>{c.poll_timeout});
    EXPECT_EQ(timeout.calls, c.due ? 1 : 0);
    // The Call keeps returning TRUE, so without this the source would still be there for the next
    // case and disturb its wait.
    y_source_remove(id);
  }
}

// The check pass sees a timeout unprepared when a better source, ready in
// prepare, ends the prepare pass and goes during the poll.
TEST_F(Timeouts, CheckFindsItDueOnceTheExpirationIsReached) {
  struct Case {
    const char *what;
    YTimeVal added;
    int interval;
    YTimeVal now;
    bool due;
  };
  // The check pass compares exactly, without the rounding of prepare: 9.9999 s plus 1 ms expires
  // at 10.0009 s, so 10.0 s is too early here. The last case expires at 11.3 s and is read at 12.0
  // s, where comparing microseconds alone (0 against 300000) would wrongly call it early.
  const Case cases[] = {
      {"900 us early, which prepare counts as due", {9, 999900}, 1, {10, 0}, false},
      {"1 us early", {10, 999000}, 1, {10, 999999}, false},
      {"at the expiration", {10, 999000}, 1, {11, 0}, true},
      {"700 ms from 10.6 s, 1 us early", {10, 600000}, 700, {11, 299999}, false},
      {"700 ms from 10.6 s, at 11.3 s", {10, 600000}, 700, {11, 300000}, true},
      {"a second later, fewer microseconds", {10, 600000}, 700, {12, 0}, true},
  };
  YSourceFuncs ready_funcs = {
      [](void *, YTimeVal *, int *, void *) { return TRUE; },
      [](void *, YTimeVal *, void *) { return TRUE; },
      [](void *, YTimeVal *, void *) { return TRUE; }, nullptr};
  // The blocker's priority has a descriptor, so that the poll is called.
  YPollFD polled{-1, Y_IO_IN, 0};
  y_main_add_poll(&polled, -1);
  y_main_set_poll_func(recording_poll);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock(c.added.tv_sec, c.added.tv_usec);
    Call &timeout = call(c.what);
    const unsigned int id = add_timeout(timeout, c.interval);
    // Priority -1 goes ahead of the timeout's 0.
    const unsigned int blocker =
        y_source_add(-1, FALSE, &ready_funcs, nullptr, nullptr, nullptr);
    // With the blocker gone before the check pass, a TRUE result from the iteration can come from
    // the timeout alone. The id is captured by value, and a new hook is set for each case.
    during_poll = [blocker] { EXPECT_TRUE(y_source_remove(blocker)); };
    clock.set(c.now.tv_sec, c.now.tv_usec);
    EXPECT_EQ(y_main_iteration(TRUE), c.due);
    EXPECT_EQ(timeout.calls, c.due ? 1 : 0);
    y_source_remove(id);
  }
  // The descriptor record is a local variable, so it is taken off the loop before the test
  // returns.
  y_main_remove_poll(&polled);
}

TEST_F(Timeouts, DispatchRearmsFromTheStartOfItsIteration) {
  FakeClock clock(10, 0);
  Call &tick = call("tick");
  tick.on_call = [&] { clock.advance_ms(30); };  // a slow function
  add_timeout(tick, 100);
  clock.set(10, 250000);  // a late iteration
  EXPECT_TRUE(y_main_iteration(FALSE));
  // Due at 10.35 s: neither at 10.2 s (its last expiration) nor at 10.38 s
  // (when the function returned).
  y_main_set_poll_func(recording_poll);
  // The iteration began at 10.25 s and the function left the clock at 10.28 s, so 10.35 - 10.28
  // leaves 70 ms to wait.
  EXPECT_FALSE(y_main_iteration(TRUE));
  EXPECT_EQ(poll_timeouts_, std::vector<int>{70});
  clock.set(10, 350000);
  EXPECT_TRUE(y_main_iteration(TRUE));
  EXPECT_EQ(events_, (Events{"tick@250", "tick@350"}));
}

TEST_F(Timeouts, ZeroIntervalIsDueAtEveryIteration) {
  FakeClock clock(10, 0);
  Call &spin = call("spin", 2);
  add_timeout(spin, 0);
  y_main_set_poll_func(recording_poll);
  // The third call returns FALSE and ends the source, yet its iteration still reports TRUE because
  // something ran. The fourth recorded wait of 0 comes from the non-blocking iteration below.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(y_main_iteration(TRUE));
  EXPECT_FALSE(y_main_iteration(FALSE));
  EXPECT_EQ(poll_timeouts_, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(events_, (Events{"spin@0", "spin@0", "spin@0", "spin:notify"}));
}

// ---- firing order ----------------------------------------------------------

TEST_F(Timeouts, FireInOrderOfExpirationNotOfAddition) {
  FakeClock clock(10, 0);
  passing_clock = &clock;
  add_timeout(call("c", 0), 30);
  add_timeout(call("a", 0), 10);
  add_timeout(call("b", 0), 20);
  add_timeout(call("every 12 ms", 2), 12);
  y_main_set_poll_func(time_passing_poll);
  // Ten events are expected: a call and a notification for each of the three one-shot timeouts,
  // then three calls and one notification for the repeating one. The limit of 50 keeps a wrong
  // result from looping without end.
  for (int i = 0; i < 50 && events_.size() < 10; ++i) y_main_iteration(TRUE);
  EXPECT_EQ(events_, (Events{"a@10", "a:notify", "every 12 ms@12", "b@20",
                             "b:notify", "every 12 ms@24", "c@30", "c:notify",
                             "every 12 ms@36", "every 12 ms:notify"}));
}

long long real_micros() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// On the real clock: only lower bounds, which no slow machine breaks. The
// timeouts are added in the order they fall due, so that those a stalled
// machine finds due together still run in order.
TEST_F(Timeouts, FireOnTheRealClockNoSoonerThanDue) {
  YMainLoop *loop = y_main_new(FALSE);
  const int intervals[] = {20, 40, 60};
  std::vector<long long> added, fired;
  for (int interval : intervals) {
    Call &c = call(std::to_string(interval) + " ms", 0);
    c.on_call = [&] {
      fired.push_back(real_micros());
      if (fired.size() == std::size(intervals)) y_main_quit(loop);
    };
    // Taken before the timeout is added, so the measured span starts no later than the library's
    // own and the lower bound holds.
    added.push_back(real_micros());
    add_timeout(c, interval);
  }
  y_main_run(loop);
  y_main_destroy(loop);
  ASSERT_EQ(fired.size(), std::size(intervals));
  for (size_t i = 0; i < fired.size(); ++i) {
    // Due less than a millisecond ahead counts as due.
    EXPECT_GT(fired[i] - added[i], intervals[i] * 1000LL - 1000) << i;
    // A call and its notification make two events per timeout, so call i sits at index 2 * i. Just
    // the name is compared, as the time after it varies on the real clock.
    EXPECT_EQ(events_[2 * i].substr(0, calls_[i].name.size()), calls_[i].name);
  }
}

// ---- idle sources ----------------------------------------------------------

TEST_F(Timeouts, IdleReturningFalseOnItsThirdCallIsCalledThreeTimes) {
  FakeClock clock(10, 0);
  Call &idle = call("idle", 2);
  add_idle(idle);
  const int expected[] = {TRUE, TRUE, TRUE, FALSE, FALSE};
  for (int result : expected) EXPECT_EQ(y_main_iteration(FALSE), result);
  EXPECT_EQ(idle.calls, 3);
  EXPECT_EQ(events_, (Events{"idle@0", "idle@0", "idle@0", "idle:notify"}));
}

TEST_F(Timeouts, IdleRemovalByDataLeavesOtherKinds) {
  Call &shared = call("shared");
  Call &other = call("other");
  const unsigned int timeout = add_timeout(shared, 60000);
  unsigned int custom_data = 0;
  // Same priority and callback data as the idle source, but a different kind of source, so neither
  // can be what the removal goes by alone.
  YSourceFuncs never_ready = {
      [](void *, YTimeVal *, int *, void *) { return FALSE; },
      [](void *, YTimeVal *, void *) { return FALSE; },
      [](void *, YTimeVal *, void *) { return TRUE; }, nullptr};
  const unsigned int custom = keep(
      y_source_add(200, FALSE, &never_ready, &custom_data, &shared, notified));
  EXPECT_FALSE(y_idle_remove_by_data(&shared));
  add_idle(shared);
  add_idle(other);
  EXPECT_TRUE(y_idle_remove_by_data(&shared));
  EXPECT_EQ(events_, (Events{"shared:notify"}));
  EXPECT_FALSE(y_idle_remove_by_data(&shared));
  EXPECT_TRUE(y_source_remove(timeout));
  EXPECT_TRUE(y_source_remove(custom));
  EXPECT_TRUE(y_idle_remove_by_data(&other));
  EXPECT_EQ(events_, (Events{"shared:notify", "shared:notify", "shared:notify",
                             "other:notify"}));
}

TEST_F(Timeouts, IdleWaitsWhileAPriorityZeroTimeoutIsDue) {
  FakeClock clock(10, 0);
  Call &idle = call("idle");
  Call &timeout = call("timeout", 2);
  // The idle function is added first, which shows that priority decides and not the order of
  // addition. These short forms take no notification, so none is expected in the events.
  keep(y_idle_add(counted, &idle));
  keep(y_timeout_add(0, counted, &timeout));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_,
            (Events{"timeout@0", "timeout@0", "timeout@0", "idle@0"}));
}

// ---- threads ---------------------------------------------------------------

TEST_F(Timeouts, AddedFromAnotherThreadWakesTheWaitingLoop) {
  // Holds the other thread back until the loop is waiting. An earlier add would be found by
  // prepare and would not show that the loop is woken.
  ytest::PollGate gate;
  YMainLoop *loop = y_main_new(FALSE);
  Call &quit = call("quit", 0);
  quit.on_call = [loop] { y_main_quit(loop); };
  std::thread adder([&] {
    gate.wait_until_waiting();
    // The id is not kept: the source ends itself after one call, and ids_ belongs to the main
    // thread.
    y_timeout_add_full(0, 0, counted, &quit, notified);
  });
  y_main_run(loop);
  adder.join();
  y_main_destroy(loop);
  EXPECT_FALSE(gate.timed_out());
  EXPECT_EQ(quit.calls, 1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], "quit:notify");
}

// ---- checks ----------------------------------------------------------------

TEST_F(Timeouts, NullFunctionsAreRefused) {
  struct Case {
    const char *function;
    std::function<unsigned int()> add;
  };
  // The short forms are expected to be reported under the name of the full function, where the
  // check is made.
  const Case cases[] = {
      {"y_timeout_add_full",
       [] { return y_timeout_add_full(0, 10, nullptr, nullptr, notified); }},
      {"y_timeout_add_full", [] { return y_timeout_add(0, nullptr, nullptr); }},
      {"y_idle_add_full",
       [] { return y_idle_add_full(200, nullptr, nullptr, notified); }},
      {"y_idle_add_full", [] { return y_idle_add(nullptr, nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ytest::LogRecorder library;
    EXPECT_EQ(c.add(), 0u);
    EXPECT_TRUE(
        ytest::OneCheckFailed(library, "ymain", c.function, "function != NULL"));
  }
  // Nothing was added, so nothing is due.
  EXPECT_FALSE(y_main_iteration(FALSE));
  EXPECT_TRUE(events_.empty());
}

}  // namespace
