// Test support: a wall clock that a test sets. The test program defines
// gettimeofday(), which the library calls for the time of day, so while a
// FakeClock exists the library reads it; otherwise the real clock shows
// through.
#ifndef YARVO_TESTS_SUPPORT_YCLOCK_HH
#define YARVO_TESTS_SUPPORT_YCLOCK_HH

namespace ytest {

class FakeClock {
 public:
  // The clock reads sec seconds and usec microseconds from now on.
  FakeClock(long sec, long usec);
  ~FakeClock();  // back to the real clock
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;

  void set(long sec, long usec);
  void advance_ms(int milliseconds);
};

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YCLOCK_HH
