#include "tests/support/yclock.hh"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace {

constexpr long long kRealClock = -1;

// Microseconds since the epoch that gettimeofday() reports, or kRealClock.
std::atomic<long long> fake_micros{kRealClock};

}  // namespace

// Interposes the C library's function for the whole test program, the
// library under test included (hence visible beyond this program, whose
// other symbols are hidden).
extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval *__restrict tv,
                            void *__restrict) noexcept {
  const long long micros = fake_micros.load();
  if (micros == kRealClock) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
  } else {
    tv->tv_sec = micros / 1000000;
    tv->tv_usec = micros % 1000000;
  }
  return 0;
}

namespace ytest {

FakeClock::FakeClock(long sec, long usec) { set(sec, usec); }

FakeClock::~FakeClock() { fake_micros.store(kRealClock); }

void FakeClock::set(long sec, long usec) {
  fake_micros.store(sec * 1000000LL + usec);
}

void FakeClock::advance_ms(int milliseconds) {
  fake_micros.fetch_add(milliseconds * 1000LL);
}

}  // namespace ytest
