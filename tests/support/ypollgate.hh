// Test support: a poll function for tests in which another thread wakes
// the loop. It tells when the loop waits without a time limit, and waits
// with the platform's poll for a minute at most instead of forever, so that
// a wake-up that never comes fails the test instead of hanging it.
#ifndef YARVO_TESTS_SUPPORT_YPOLLGATE_HH
#define YARVO_TESTS_SUPPORT_YPOLLGATE_HH

#include <condition_variable>
#include <mutex>

#include "core/yarvo.h"

namespace ytest {

class PollGate {
 public:
  // Installs the gate's poll function; the destructor restores the default.
  PollGate();
  ~PollGate();
  PollGate(const PollGate &) = delete;
  PollGate &operator=(const PollGate &) = delete;

  // Returns once the loop has started to wait without a time limit.
  void wait_until_waiting();
  // Whether a wait without a limit ended with nothing ready.
  bool timed_out();

 private:
  static int poll(YPollFD *fds, unsigned int nfds, int timeout);

  std::mutex mutex_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool timed_out_ = false;
};

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YPOLLGATE_HH
