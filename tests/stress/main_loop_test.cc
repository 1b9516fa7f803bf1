// One thread iterates the main loop, blocking whenever nothing is ready,
// while seven others add and remove sources and descriptors. Each worker
// waits for what it added to be dispatched before it goes on, so a change
// that fails to wake the blocked loop stops the test for good (and its time
// limit reports it); every callback checks that it runs with no library
// lock held, and every source is notified exactly once.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <random>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

long long micros(const YTimeVal &t) { return t.tv_sec * 1000000LL + t.tv_usec; }

long long micros_now() {
  YTimeVal now;
  y_get_current_time(&now);
  return micros(now);
}

std::atomic<int> callbacks_locked{0};

void note_locks() {
  if (ytest::locks_held() != 0) ++callbacks_locked;
}

// One thing a worker adds: its source is both the source data and the user
// data of the source.
struct Job {
  enum Kind {
    kIdle,        // ready at once, at the idle priority
    kTimeout,     // ready once its deadline has passed
    kDescriptor,  // ready when its descriptor is readable
    kNever,       // never ready; removed again by the worker
  };
  Kind kind = kIdle;
  int priority = 0;
  long long deadline = 0;  // kTimeout, in microseconds
  YPollFD fd{-1, Y_IO_IN, 0};
  unsigned int id = 0;
  std::atomic<bool> dispatched{false};
  std::atomic<int> dispatches{0};
  std::atomic<int> notifies{0};
  std::atomic<bool> *stop = nullptr;  // the job that ends the loop
};

int job_prepare(void *source_data, YTimeVal *now, int *timeout, void *) {
  note_locks();
  auto *job = static_cast<Job *>(source_data);
  switch (job->kind) {
    case Job::kIdle:
      return TRUE;
    case Job::kTimeout: {
      const long long left = job->deadline - micros(*now);
      if (left <= 0) return TRUE;
      *timeout = static_cast<int>((left + 999) / 1000);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

int job_check(void *source_data, YTimeVal *now, void *) {
  note_locks();
  auto *job = static_cast<Job *>(source_data);
  switch (job->kind) {
    case Job::kTimeout:
      return micros(*now) >= job->deadline;
    case Job::kDescriptor:
      return (job->fd.revents & Y_IO_IN) != 0;
    default:
      return FALSE;
  }
}

int job_dispatch(void *source_data, YTimeVal *, void *) {
  note_locks();
  auto *job = static_cast<Job *>(source_data);
  if (job->kind == Job::kDescriptor) {
    char byte;
    if (read(job->fd.fd, &byte, 1) != 1) ADD_FAILURE() << "no byte to read";
  }
  ++job->dispatches;
  if (job->stop != nullptr) job->stop->store(true);
  job->dispatched.store(true);
  job->dispatched.notify_one();
  return FALSE;
}

void job_notify(void *user_data) {
  note_locks();
  ++static_cast<Job *>(user_data)->notifies;
}

YSourceFuncs job_funcs = {job_prepare, job_check, job_dispatch, nullptr};

unsigned int add_job(Job &job) {
  job.id = y_source_add(job.priority, FALSE, &job_funcs, &job, &job, job_notify);
  return job.id;
}

void wait_for_dispatch(Job &job) { job.dispatched.wait(false); }

// Removes a never-ready job by one of the four ways.
bool remove_job(Job &job, unsigned int way) {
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
      job.kind = static_cast<Job::Kind>(random() % 4);
      switch (job.kind) {
        case Job::kIdle:
          job.priority = 200;
          add_job(job);
          wait_for_dispatch(job);
          break;
        case Job::kTimeout:
          job.deadline = micros_now() + 200 + random() % 2000;
          add_job(job);
          wait_for_dispatch(job);
          break;
        case Job::kDescriptor:
          // The source first: the loop may be back in its poll, without
          // this descriptor, when it is registered.
          job.fd.fd = pipe_fds[0];
          add_job(job);
          if (write(pipe_fds[1], "x", 1) != 1) ADD_FAILURE() << "pipe full";
          y_main_add_poll(&job.fd, 0);
          wait_for_dispatch(job);
          y_main_remove_poll(&job.fd);
          break;
        case Job::kNever: {
          // Anywhere in the list, so that the loop may be preparing a
          // source before or after it when it comes and goes.
          job.priority = static_cast<int>(random() % 220) - 10;
          add_job(job);
          YPollFD ignored{-1, Y_IO_IN, 0};
          y_main_add_poll(&ignored, job.priority);
          y_main_remove_poll(&ignored);
          if (!remove_job(job, static_cast<unsigned int>(random())))
            ++refused[w];
          break;
        }
      }
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (workers_left.fetch_sub(1) == 1) add_job(stopper);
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
      const int dispatches = job.kind == Job::kNever ? 0 : 1;
      if (job.dispatches.load() != dispatches || job.notifies.load() != 1)
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
