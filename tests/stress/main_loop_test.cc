// One thread iterates the main loop, blocking whenever nothing is ready,
// while seven others add and remove timeouts, idle sources, poll records and
// sources of their own. Each worker waits for what it added to be
// dispatched before it goes on, so a change that fails to wake the blocked
// loop stops the test for good (and its time limit reports it); every
// callback checks that it runs with no library lock held, and every source
// is notified exactly once. Another test asks y_main_pending() from a
// thread of its own while watches run.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

std::atomic<int> callbacks_locked{0};

void note_locks() {
  if (ytest::locks_held() != 0) ++callbacks_locked;
}

// One thing a worker adds; the job is the data of its source.
struct Job {
  enum Kind {
    kIdle,            // an idle function that runs once
    kTimeout,         // a timeout of a few milliseconds that runs once
    kDescriptor,      // a source of our own, ready when its pipe is readable
    kRemovedTimeout,  // a timeout too far off to run, removed again
    kRemovedIdle,     // an idle function that would run for ever, removed
    kNever,           // a source of our own that is never ready, removed
    kKinds
  };
  Kind kind = kIdle;
  YPollFD fd{-1, Y_IO_IN, 0};
  unsigned int id = 0;
  std::atomic<bool> dispatched{false};
  std::atomic<int> dispatches{0};
  std::atomic<int> notifies{0};
  std::atomic<bool> *stop = nullptr;  // the job that ends the loop
};

void job_done(Job *job) {
  ++job->dispatches;
  if (job->stop != nullptr) job->stop->store(true);
  job->dispatched.store(true);
  job->dispatched.notify_one();
}

int run_once(void *data) {
  note_locks();
  job_done(static_cast<Job *>(data));
  return FALSE;
}

int run_again(void *data) {
  note_locks();
  ++static_cast<Job *>(data)->dispatches;
  return TRUE;
}

void job_notify(void *data) {
  note_locks();
  ++static_cast<Job *>(data)->notifies;
}

// Sources of our own: one ready when its descriptor is, one never.
int job_prepare(void *, YTimeVal *, int *, void *) {
  note_locks();
  return FALSE;
}

int job_check(void *source_data, YTimeVal *, void *) {
  note_locks();
  auto *job = static_cast<Job *>(source_data);
  return job->kind == Job::kDescriptor && (job->fd.revents & Y_IO_IN) != 0;
}

int job_dispatch(void *source_data, YTimeVal *, void *) {
  note_locks();
  auto *job = static_cast<Job *>(source_data);
  char byte;
  if (read(job->fd.fd, &byte, 1) != 1) ADD_FAILURE() << "no byte to read";
  job_done(job);
  return FALSE;
}

YSourceFuncs job_funcs = {job_prepare, job_check, job_dispatch, nullptr};

void add_own_source(Job &job, int priority) {
  job.id = y_source_add(priority, FALSE, &job_funcs, &job, &job, job_notify);
}

// Removes a never-ready source of our own by one of the four ways.
bool remove_own_source(Job &job, unsigned int way) {
  switch (way % 4) {
    case 0: return y_source_remove(job.id);
    case 1: return y_source_remove_by_user_data(&job);
    case 2: return y_source_remove_by_source_data(&job);
    default: return y_source_remove_by_funcs_user_data(&job_funcs, &job);
  }
}

std::atomic<int> warnings{0};
void count_warning(const char *, YLogLevelFlags, const char *, void *) {
  ++warnings;
}

TEST(MainLoopStress, OneThreadIteratesWhileOthersChangeSourcesAndDescriptors) {
  ytest::enable_threads_counting_locks();
  constexpr int kRounds = 300;
  constexpr int kWorkers = kStressThreads - 1;
  const unsigned int handler = y_log_set_handler(
      Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL,
      count_warning, nullptr);

  std::vector<std::deque<Job>> jobs(kWorkers);
  std::vector<int> refused(kWorkers);
  std::atomic<bool> stop{false};
  std::atomic<int> workers_left{kWorkers};
  Job stopper;
  stopper.stop = &stop;

  ytest::run_together(kStressThreads, [&](int t) {
    if (t == 0) {
      while (!stop.load()) y_main_iteration(TRUE);
      return;
    }
    const int w = t - 1;
    std::mt19937 random = ytest::thread_random(14009, t);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    for (int round = 0; round < kRounds; ++round) {
      Job &job = jobs[w].emplace_back();
      job.kind = static_cast<Job::Kind>(random() % Job::kKinds);
      // Anywhere in the list, so that the loop may be preparing a source
      // before or after the place of a source that comes or goes.
      const int priority = static_cast<int>(random() % 220) - 10;
      switch (job.kind) {
        case Job::kIdle:
          y_idle_add_full(200, run_once, &job, job_notify);
          job.dispatched.wait(false);
          break;
        case Job::kTimeout:
          y_timeout_add_full(0, static_cast<int>(random() % 3), run_once, &job,
                             job_notify);
          job.dispatched.wait(false);
          break;
        case Job::kDescriptor:
          // The source first: the loop may be back in its poll, without
          // this descriptor, when it is registered.
          job.fd.fd = pipe_fds[0];
          add_own_source(job, 0);
          if (write(pipe_fds[1], "x", 1) != 1) ADD_FAILURE() << "pipe full";
          y_main_add_poll(&job.fd, 0);
          job.dispatched.wait(false);
          y_main_remove_poll(&job.fd);
          break;
        case Job::kRemovedTimeout:
          job.id = y_timeout_add_full(priority, 3600 * 1000, run_once, &job,
                                      job_notify);
          if (!y_source_remove(job.id)) ++refused[w];
          break;
        case Job::kRemovedIdle:
          y_idle_add_full(priority, run_again, &job, job_notify);
          if (!y_idle_remove_by_data(&job)) ++refused[w];
          break;
        case Job::kNever: {
          add_own_source(job, priority);
          YPollFD ignored{-1, Y_IO_IN, 0};
          y_main_add_poll(&ignored, priority);
          y_main_remove_poll(&ignored);
          if (!remove_own_source(job, static_cast<unsigned int>(random())))
            ++refused[w];
          break;
        }
        case Job::kKinds:
          break;
      }
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (workers_left.fetch_sub(1) == 1)
      y_idle_add_full(200, run_once, &stopper, job_notify);
  });
  y_log_remove_handler(Y_LOG_DOMAIN_YARVO, handler);

  EXPECT_EQ(callbacks_locked.load(), 0);
  EXPECT_EQ(warnings.load(), 0);
  EXPECT_EQ(stopper.dispatches.load(), 1);
  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE("worker " + std::to_string(w + 1));
    EXPECT_EQ(refused[w], 0);
    int wrong = 0;
    for (const Job &job : jobs[w]) {
      const int dispatches = job.dispatches.load();
      switch (job.kind) {
        case Job::kIdle:
        case Job::kTimeout:
        case Job::kDescriptor:
          if (dispatches != 1) ++wrong;
          break;
        case Job::kRemovedIdle:
          break;  // it may have run any number of times before its removal
        default:
          if (dispatches != 0) ++wrong;
          break;
      }
      if (job.notifies.load() != 1) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

struct Reader {
  int fd;
  std::atomic<int> *bytes_read;
  std::atomic<int> *wrong;
};

int read_one_byte(YIOChannel *, YIOCondition condition, void *data) {
  auto *reader = static_cast<Reader *>(data);
  char byte;
  if (condition != Y_IO_IN || read(reader->fd, &byte, 1) != 1) ++*reader->wrong;
  ++*reader->bytes_read;
  return TRUE;
}

std::atomic<int> other_warnings{0};
void count_other_warning(const char *, YLogLevelFlags, const char *message, void *) {
  if (std::string(message) !=
      "y_main_iterate(): main loop already active in another thread")
    ++other_warnings;
}

// One thread runs watches on pipes that others write to, while another
// keeps asking y_main_pending(): that thread's polls never overwrite the
// conditions of a watch being dispatched, so every watch call sees the
// input it was woken for and reads it.
TEST(MainLoopStress, PendingFromAnotherThreadLeavesWatchesTheirConditions) {
  ytest::enable_threads_counting_locks();
  constexpr int kWriters = 2;
  constexpr int kBytes = 3000;
  const unsigned int handler = y_log_set_handler(
      Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL,
      count_other_warning, nullptr);
  std::atomic<int> bytes_read{0};
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  int pipes[kWriters][2];
  std::vector<Reader> readers;
  std::vector<YIOChannel *> channels;
  std::vector<unsigned int> watches;
  for (auto &ends : pipes) {
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    readers.push_back(Reader{ends[0], &bytes_read, &wrong});
  }
  for (Reader &reader : readers) {
    channels.push_back(y_io_channel_unix_new(reader.fd));
    watches.push_back(y_io_add_watch(channels.back(), Y_IO_IN, read_one_byte, &reader));
  }
  ytest::run_together(kWriters + 2, [&](int t) {
    if (t == 0) {
      while (bytes_read.load() < kWriters * kBytes) y_main_iteration(TRUE);
      done.store(true);
    } else if (t == 1) {
      while (!done.load()) y_main_pending();
    } else {
      for (int i = 0; i < kBytes; ++i)
        if (write(pipes[t - 2][1], "x", 1) != 1) ++wrong;
    }
  });
  y_log_remove_handler(Y_LOG_DOMAIN_YARVO, handler);
  for (unsigned int watch : watches) y_source_remove(watch);
  for (YIOChannel *channel : channels) y_io_channel_unref(channel);
  for (auto &ends : pipes) {
    close(ends[0]);
    close(ends[1]);
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(bytes_read.load(), kWriters * kBytes);
  EXPECT_EQ(other_warnings.load(), 0);
  EXPECT_EQ(callbacks_locked.load(), 0);
}

}  // namespace
