// Logging from eight threads at once, with a handler that logs again. The
// recursion depth is kept per thread, so a thread's message is marked
// recursed only when that same thread logs it from inside a handler, never
// because another thread is inside one at the time.
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

constexpr char kShared[] = "Stress";

struct Heard {
  std::string message;
  bool recursed;
};

// What the handlers heard in the calling thread.
struct Ears {
  std::vector<Heard> shared;
  std::vector<std::string> own;
  int heard_locked = 0;
};
thread_local Ears *ears = nullptr;

// Hears a message of the shared domain and answers a first-hand one with
// an echo, logged from inside the handler.
void echo_handler(const char *, YLogLevelFlags level, const char *message,
                  void *) {
  const bool recursed = (level & Y_LOG_FLAG_RECURSION) != 0;
  ears->shared.push_back({message, recursed});
  if (ytest::locks_held() != 0) ++ears->heard_locked;
  if (!recursed) y_log(kShared, Y_LOG_LEVEL_MESSAGE, "echo of %s", message);
}

void own_handler(const char *, YLogLevelFlags, const char *message, void *) {
  ears->own.push_back(message);
  if (ytest::locks_held() != 0) ++ears->heard_locked;
}

// Every thread logs to the shared domain, whose handler echoes each message
// once; now and then it also sets up a domain of its own with a handler
// and a fatal mask, logs to it and takes it down again, so that the domain
// list changes under the others' lookups.
TEST(LoggingStress, HandlersThatLogAgainSeeOnlyTheirOwnThreadsRecursion) {
  ytest::enable_threads_counting_locks();
  constexpr int kMessages = 4000;
  // Recursed messages are fatal by default; here they are only heard.
  const YLogLevelFlags always = y_log_set_always_fatal(Y_LOG_LEVEL_ERROR);
  y_log_set_fatal_mask(kShared, Y_LOG_LEVEL_ERROR);
  const unsigned int shared_handler =
      y_log_set_handler(kShared, Y_LOG_LEVEL_MESSAGE | Y_LOG_FLAG_RECURSION,
                        echo_handler, nullptr);

  std::vector<Ears> all_ears(kStressThreads);
  std::vector<std::vector<Heard>> expected(kStressThreads);
  std::vector<std::vector<std::string>> expected_own(kStressThreads);
  ytest::run_together(kStressThreads, [&](int t) {
    ears = &all_ears[t];
    std::mt19937 random = ytest::thread_random(14007, t);
    const std::string own_domain = "Stress-" + std::to_string(t);
    for (int m = 0; m < kMessages; ++m) {
      const std::string text = "t" + std::to_string(t) + " m" + std::to_string(m);
      y_log(kShared, Y_LOG_LEVEL_MESSAGE, "%s", text.c_str());
      expected[t].push_back({text, false});
      expected[t].push_back({"echo of " + text, true});
      if (random() % 16 != 0) continue;
      const unsigned int id = y_log_set_handler(
          own_domain.c_str(), Y_LOG_LEVEL_WARNING, own_handler, nullptr);
      y_log_set_fatal_mask(own_domain.c_str(), Y_LOG_LEVEL_CRITICAL);
      y_log(own_domain.c_str(), Y_LOG_LEVEL_WARNING, "%s", text.c_str());
      expected_own[t].push_back(text);
      // Back at its defaults, the domain goes away with its handler.
      y_log_set_fatal_mask(own_domain.c_str(),
                           Y_LOG_FLAG_RECURSION | Y_LOG_LEVEL_ERROR);
      y_log_remove_handler(own_domain.c_str(), id);
    }
    ears = nullptr;
  });

  y_log_remove_handler(kShared, shared_handler);
  y_log_set_fatal_mask(kShared, Y_LOG_FLAG_RECURSION | Y_LOG_LEVEL_ERROR);
  y_log_set_always_fatal(always);
  for (int t = 0; t < kStressThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    const std::vector<Heard> &heard = all_ears[t].shared;
    ASSERT_EQ(heard.size(), expected[t].size());
    int wrong = 0;
    for (size_t i = 0; i < heard.size(); ++i)
      if (heard[i].message != expected[t][i].message ||
          heard[i].recursed != expected[t][i].recursed)
        ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(all_ears[t].own, expected_own[t]);
    EXPECT_EQ(all_ears[t].heard_locked, 0);
  }
}

}  // namespace
