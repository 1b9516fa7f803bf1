/*
 * Replaces the library's poll function with one that reports to the current PollGate. The static
 * function finds its gate through one global pointer, so gates must not overlap.
 */
#include "tests/support/ypollgate.hh"

#include <poll.h>

namespace ytest {

namespace {
PollGate *installed = nullptr;
constexpr int kLongestWait = 60000;
}  // namespace

PollGate::PollGate() {
  installed = this;
  y_main_set_poll_func(&PollGate::poll);
}

PollGate::~PollGate() {
  y_main_set_poll_func(nullptr);
  installed = nullptr;
}

void PollGate::wait_until_waiting() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return waiting_; });
}

bool PollGate::timed_out() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timed_out_;
}

int PollGate::poll(YPollFD *fds, unsigned int nfds, int timeout) {
  PollGate *gate = installed;
  // Set before the real poll starts and not reset, so later calls of wait_until_waiting() return
  // at once.
  if (timeout < 0) {
    std::lock_guard<std::mutex> lock(gate->mutex_);
    gate->waiting_ = true;
    gate->cv_.notify_all();
  }
  const int result = ::poll(reinterpret_cast<pollfd *>(fds), nfds,
                            timeout < 0 ? kLongestWait : timeout);
  // A timeout of -1 polls for 60000 ms; 0 then means that nothing came.
  if (result == 0 && timeout < 0) {
    std::lock_guard<std::mutex> lock(gate->mutex_);
    gate->timed_out_ = true;
  }
  return result;
}

}  // namespace ytest
