// Test support: capturing descriptors, recording log messages, matching
// check messages and fatal output, and turning thread support on.
#ifndef YARVO_TESTS_SUPPORT_YTEST_HH
#define YARVO_TESTS_SUPPORT_YTEST_HH

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/yarvo.h"

namespace ytest {

// Captures every byte written to a descriptor (1 or 2) from construction
// until finish() or destruction. Standard I/O streams are flushed at both
// ends so that buffered output lands on the right side.
class FdCapture {
 public:
  explicit FdCapture(int fd);
  ~FdCapture();
  FdCapture(const FdCapture &) = delete;
  FdCapture &operator=(const FdCapture &) = delete;

  // Restores the descriptor and returns what was written.
  std::string finish();

 private:
  int fd_;
  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string captured_;
};

struct LogEntry {
  bool has_domain;
  std::string domain;
  YLogLevelFlags level;  // the level bit with its flags, as the handler got it
  std::string message;
};

// Installs a handler that records every message of a domain (nullptr is the
// domain-less messages) at the given levels, and removes it on destruction.
class LogRecorder {
 public:
  explicit LogRecorder(const char *domain = Y_LOG_DOMAIN_YARVO,
                       YLogLevelFlags levels = ~0u);
  ~LogRecorder();
  LogRecorder(const LogRecorder &) = delete;
  LogRecorder &operator=(const LogRecorder &) = delete;

  const std::vector<LogEntry> &entries() const { return entries_; }
  std::vector<std::string> messages() const;
  void clear() { entries_.clear(); }
  unsigned int handler_id() const { return id_; }

 private:
  static void record(const char *domain, YLogLevelFlags level,
                     const char *message, void *self);

  std::string domain_;
  bool has_domain_;
  unsigned int id_;
  std::vector<LogEntry> entries_;
};

// True when message is the argument-check report of module, function and
// expression, at any line.
bool is_check_message(const std::string &message, const std::string &module,
                      const std::string &function,
                      const std::string &expression);

// Succeeds when the recorder holds exactly one entry and it is the critical
// argument-check report named.
testing::AssertionResult OneCheckFailed(const LogRecorder &recorder,
                                        const std::string &module,
                                        const std::string &function,
                                        const std::string &expression);

// An extended regular expression that matches text exactly and nothing
// else, for death tests that compare the whole standard error.
std::string exactly(const std::string &text);
// The same, matching text at the end of the output.
std::string ending(const std::string &text);
// The same, matching text anywhere in the output.
std::string containing(const std::string &text);

// Turns thread support on for this process (idempotent).
void enable_threads();

// How the process-wide node and record pools serve a test: straight from
// the shared pools, as they do while thread support is off, or through the
// calling thread's caches, with thread support on and the caches of every
// node kind already in use.
enum class PoolMode { kShared, kThreadCaches };
void start_pools(PoolMode mode);
// Names the instances of a test parameterised by PoolMode.
std::string pool_mode_name(const testing::TestParamInfo<PoolMode> &info);

// A fixture whose tests (TEST_P) run once in each pool mode:
//
//     class ListNodes : public ytest::PoolModeTest {};
//     YTEST_IN_EVERY_POOL_MODE(ListNodes);
class PoolModeTest : public testing::TestWithParam<PoolMode> {
 protected:
  void SetUp() override { start_pools(GetParam()); }
};
#define YTEST_IN_EVERY_POOL_MODE(suite)                                     \
  INSTANTIATE_TEST_SUITE_P(Pools, suite,                                    \
                           testing::Values(::ytest::PoolMode::kShared,      \
                                           ::ytest::PoolMode::kThreadCaches), \
                           ::ytest::pool_mode_name)

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YTEST_HH
