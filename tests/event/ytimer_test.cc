/*
 * Checks the elapsed time of a timer against a FakeClock, so that the expected values are exact
 * and no test sleeps. The tests move the clock between creating, stopping, resetting and starting
 * a timer, then read both the seconds and the separate microsecond part. They also cover a reset
 * while stopped, which gives a negative time, and null timers.
 */
#include <functional>

#include "core/yarvo.h"
#include "tests/support/yclock.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::FakeClock;

// From 5.9 s to 7.1 s the microseconds fall from 900000 to 100000, so one second is borrowed: 1 s
// and 200000 us.
TEST(Timers, StoppedTimerBorrowsOnceAndReportsTheSubSecond) {
  FakeClock clock(5, 900000);
  YTimer *timer = y_timer_new();
  clock.set(7, 100000);
  y_timer_stop(timer);
  clock.set(9, 0);  // a stopped timer no longer reads the clock
  // Read twice to show that a reading leaves the timer as it was.
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading);
    unsigned long microseconds = 0;
    EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, &microseconds), 1.2);
    EXPECT_EQ(microseconds, 200000ul);
  }
  EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, nullptr), 1.2);
  y_timer_destroy(timer);
}

TEST(Timers, RunningTimerGrowsAndResetRestartsIt) {
  FakeClock clock(10, 0);
  YTimer *timer = y_timer_new();
  clock.set(10, 250000);
  EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, nullptr), 0.25);
  clock.set(11, 500000);
  unsigned long microseconds = 0;
  EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, &microseconds), 1.5);
  // The sub-second part of 1.5 s, not the total of 1500000.
  EXPECT_EQ(microseconds, 500000ul);
  y_timer_reset(timer);
  EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, nullptr), 0.0);
  clock.set(11, 750000);
  EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, nullptr), 0.25);
  y_timer_destroy(timer);
}

TEST(Timers, ResetOfAStoppedTimerCountsBackFromTheStopUntilItStarts) {
  struct Case {
    YTimeVal stop, reset;
    double elapsed;
    unsigned long microseconds;
  };
  // Reset moves the start while the end stays at the stop: 7.1 - 9.3 = -2.2 s. The microsecond
  // part stays positive, so this is held as -3 s plus 800000 us.
  const Case cases[] = {
      {{6, 0}, {8, 0}, -2.0, 0},
      {{7, 100000}, {9, 300000}, -2.2, 800000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.elapsed);
    FakeClock clock(5, 0);
    YTimer *timer = y_timer_new();
    clock.set(c.stop.tv_sec, c.stop.tv_usec);
    y_timer_stop(timer);
    clock.set(c.reset.tv_sec, c.reset.tv_usec);
    y_timer_reset(timer);
    clock.advance_ms(3000);
    // Starts at 1 so that an expected 0 must really have been written.
    unsigned long microseconds = 1;
    EXPECT_NEAR(y_timer_elapsed(timer, &microseconds), c.elapsed, 1e-9);
    EXPECT_EQ(microseconds, c.microseconds);
    y_timer_start(timer);
    clock.advance_ms(500);
    EXPECT_DOUBLE_EQ(y_timer_elapsed(timer, nullptr), 0.5);
    y_timer_destroy(timer);
  }
}

TEST(Timers, NullTimerIsRefused) {
  struct Case {
    const char *function;
    std::function<void()> call;
  };
  // A marker value: the refused call must leave it alone.
  unsigned long microseconds = 77;
  const Case cases[] = {
      {"y_timer_destroy", [] { y_timer_destroy(nullptr); }},
      {"y_timer_start", [] { y_timer_start(nullptr); }},
      {"y_timer_stop", [] { y_timer_stop(nullptr); }},
      {"y_timer_reset", [] { y_timer_reset(nullptr); }},
      {"y_timer_elapsed",
       [&] { EXPECT_EQ(y_timer_elapsed(nullptr, &microseconds), 0.0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ytest::LogRecorder library;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(library, "ytimer", c.function, "timer != NULL"));
  }
  EXPECT_EQ(microseconds, 77ul);
}

}  // namespace
