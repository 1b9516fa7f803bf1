/*
 * Drives the process's main loop one iteration at a time through its C interface and compares the
 * exact order of source callbacks with the order expected. Scripted sources append each call they
 * receive to an event list, and a replaceable poll function copies what the loop hands it, then
 * lets the test write results or change the loop in the middle of the poll. The callbacks are
 * plain functions, so they reach the running test through file-level pointers that the fixture
 * sets before each test and clears after it. Cases that lower the descriptor limit do so in a
 * child process, which passes its findings back as output and an exit status.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ychild.hh"
#include "tests/support/ylockcount.hh"
#include "tests/support/ypollgate.hh"
#include "tests/support/yclock.hh"
#include "tests/support/ytest.hh"

namespace {

using Events = std::vector<std::string>;
using ytest::enable_threads_counting_locks;
using ytest::locks_held;

// ---- sources written for the tests ---------------------------------------

// What a source answers and does in each of its functions. Its source_data
// is the script, its user data the script's tag.
struct Script {
  // The user data has an address of its own, different from the script's, so a loop that mixed up
  // source data and user data would fail the comparison in each function. It leads back to the
  // script because notify is given the user data alone.
  struct Tag {
    Script *script;
  };
  std::string name;
  bool prepare_ready = false;
  int prepare_timeout = -1;  // stored by prepare when not negative
  bool check_ready = false;
  bool keep = true;  // what dispatch returns
  std::function<void()> on_prepare, on_check, on_dispatch;
  // Zero means that no source needs removing. A test that removes its source itself must reset
  // this, or TearDown would remove the id a second time.
  unsigned int id = 0;
  // Holds the address of its own script, so a Script must not be copied or moved once it is made.
  Tag tag{this};
  std::vector<YTimeVal> times;  // current time given to each call
};

Events *events = nullptr;

// The five script functions all log through here, so each call is also checked to run with no
// counted lock held. A source function may call back into the loop, and would then need a lock
// that its own thread already had.
void record(Script *script, const char *what) {
  events->push_back(script->name + ":" + what);
  EXPECT_EQ(locks_held(), 0) << script->name << ":" << what << " runs locked";
}

int script_prepare(void *source_data, YTimeVal *now, int *timeout,
                   void *user_data) {
  auto *script = static_cast<Script *>(source_data);
  EXPECT_EQ(user_data, &script->tag);
  // Each source starts from -1, whatever another source stored before it in the same pass, so a
  // source that leaves the value alone asks for no timeout.
  EXPECT_EQ(*timeout, -1);
  script->times.push_back(*now);
  record(script, "prepare");
  if (script->on_prepare) script->on_prepare();
  if (script->prepare_timeout >= 0) *timeout = script->prepare_timeout;
  return script->prepare_ready;
}
int script_check(void *source_data, YTimeVal *now, void *user_data) {
  auto *script = static_cast<Script *>(source_data);
  EXPECT_EQ(user_data, &script->tag);
  script->times.push_back(*now);
  record(script, "check");
  // The hook runs before the answer is read, so it can decide the answer of this very call, for
  // instance from the poll results of a record.
  if (script->on_check) script->on_check();
  return script->check_ready;
}
int script_dispatch(void *source_data, YTimeVal *now, void *user_data) {
  auto *script = static_cast<Script *>(source_data);
  EXPECT_EQ(user_data, &script->tag);
  script->times.push_back(*now);
  record(script, "dispatch");
  if (script->on_dispatch) script->on_dispatch();
  return script->keep;
}
void script_notify(void *user_data) {
  record(static_cast<Script::Tag *>(user_data)->script, "notify");
}
void script_destroy(void *source_data) {
  record(static_cast<Script *>(source_data), "destroy");
}

YSourceFuncs script_funcs = {script_prepare, script_check, script_dispatch,
                             script_destroy};

// ---- a poll function that records what it is given ------------------------

struct PollCall {
  std::vector<YPollFD> fds;
  int timeout;
};
std::vector<PollCall> *poll_calls = nullptr;
// Runs after the arguments have been copied, so what it writes to the records does not show in
// poll_calls. It often captures a test's locals by reference and so must not outlast that test.
std::function<void(YPollFD *, unsigned int)> poll_action;

// Returns 0 even when poll_action has set results. The tests count on the loop taking over revents
// all the same.
int recording_poll(YPollFD *fds, unsigned int nfds, int timeout) {
  poll_calls->push_back({std::vector<YPollFD>(fds, fds + nfds), timeout});
  if (poll_action) poll_action(fds, nfds);
  return 0;
}

std::vector<int> fds_of(const PollCall &call) {
  std::vector<int> out;
  for (const YPollFD &fd : call.fds) out.push_back(fd.fd);
  return out;
}

// Sources and poll records belong to the one loop of the process and not to a loop handle, so
// whatever a test leaves registered would take part in the next test's iterations.
class MainLoop : public testing::Test {
 protected:
  void SetUp() override {
    enable_threads_counting_locks();
    events = &events_;
    poll_calls = &poll_calls_;
  }
  // Sources go first, while events is still set, because removing them runs notify and destroy,
  // which record into it. Records that a test has already removed do no harm here, since removing
  // an unregistered record does nothing.
  void TearDown() override {
    for (Script &script : scripts_)
      if (script.id != 0) y_source_remove(script.id);
    for (YPollFD *fd : polls_) y_main_remove_poll(fd);
    y_main_set_poll_func(nullptr);
    poll_action = nullptr;
    poll_calls = nullptr;
    events = nullptr;
  }

  Script &script(const std::string &name) {
    Script &script = scripts_.emplace_back();
    script.name = name;
    return script;
  }
  // Keeps only the latest id. A script added twice this way would leave its first source behind
  // after the test.
  unsigned int add(Script &script, int priority = 0, int can_recurse = FALSE) {
    script.id = y_source_add(priority, can_recurse, &script_funcs, &script,
                             &script.tag, script_notify);
    return script.id;
  }
  void add_poll(YPollFD *fd, int priority) {
    y_main_add_poll(fd, priority);
    polls_.push_back(fd);
  }
  // The wake-up pipe's read end, as a non-blocking iteration polls it.
  int wake_up_fd() {
    // Must be called before any record of a worse priority is registered: the poll gets its
    // records in priority order, and the pipe is taken to be the last one. The recorded call is
    // dropped at the end, so the test counts its own polls from zero.
    y_main_set_poll_func(recording_poll);
    y_main_iteration(FALSE);
    y_main_set_poll_func(nullptr);
    int fd = poll_calls_.back().fds.back().fd;
    poll_calls_.clear();
    return fd;
  }

  // A deque, since adding at its end leaves the existing elements in place. The loop and the tests
  // hold pointers and references to these scripts.
  std::deque<Script> scripts_;
  std::vector<YPollFD *> polls_;
  Events events_;
  std::vector<PollCall> poll_calls_;
};

bool same_time(const YTimeVal &a, const YTimeVal &b) {
  return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec;
}
long long micros(const YTimeVal &t) { return t.tv_sec * 1000000LL + t.tv_usec; }
long long micros_now() {
  timeval now;
  gettimeofday(&now, nullptr);
  return now.tv_sec * 1000000LL + now.tv_usec;
}

// ---- order and priorities -------------------------------------------------

TEST_F(MainLoop, SourcesRunByPriorityThenAgeWithOneTimePerIteration) {
  Script &a = script("a");
  Script &b = script("b");
  Script &c = script("c");
  for (Script *s : {&a, &b, &c}) s->check_ready = true;
  // Ready for one iteration only. In the second one c is still checked first, but says no, and a
  // and b at priority 0 get their turn.
  c.on_dispatch = [&] { c.check_ready = false; };
  add(a);
  add(b);
  // A lower number is a better priority, so c goes first although it was added last.
  add(c, -1);
  // c, ready at the best priority, keeps a and b from being checked.
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"c:prepare", "a:prepare", "b:prepare", "c:check",
                             "c:dispatch"}));
  events_.clear();
  for (Script *s : {&a, &b, &c}) s->times.clear();
  const long long before = micros_now();
  EXPECT_TRUE(y_main_iteration(FALSE));
  const long long after = micros_now();
  EXPECT_EQ(events_, (Events{"c:prepare", "a:prepare", "b:prepare", "c:check",
                             "a:check", "b:check", "a:dispatch", "b:dispatch"}));
  // The second iteration makes eight calls: three each for a and b, and two for c, which is not
  // dispatched. All eight must carry the same time, read between before and after.
  const YTimeVal now = a.times[0];
  EXPECT_GE(micros(now), before);
  EXPECT_LE(micros(now), after);
  EXPECT_LT(now.tv_usec, 1000000);
  for (Script *s : {&a, &b, &c})
    for (const YTimeVal &t : s->times) EXPECT_TRUE(same_time(t, now));
}

// Sources added while the last one is going, and after it, still go in
// priority order and after those of their own priority.
TEST_F(MainLoop, SourcesAddedWhileTheLastOneGoesKeepThePriorityOrder) {
  Script &first = script("first");
  Script &last = script("last");
  Script &middle = script("middle");
  Script &beyond = script("beyond");
  Script &same = script("same");
  last.check_ready = true;
  // The source at the end of the order is already removed but still running when the three others
  // are added, and they must find their places without it: first at 0, middle and then same at 5,
  // beyond at 20.
  last.on_dispatch = [&] {
    y_source_remove(last.id);
    last.id = 0;
    add(middle, 5);
    add(beyond, 20);
    add(same, 5);
  };
  add(first, 0);
  add(last, 10);
  EXPECT_TRUE(y_main_iteration(FALSE));
  // Also drops the notify and destroy of last, which ran at the end of the iteration just made.
  events_.clear();
  EXPECT_FALSE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"first:prepare", "middle:prepare", "same:prepare",
                             "beyond:prepare", "first:check", "middle:check",
                             "same:check", "beyond:check"}));
}

TEST_F(MainLoop, ReadySourceKeepsWorsePrioritiesFromBeingPrepared) {
  Script &best = script("best");
  Script &idle = script("idle");
  // A source ready at prepare goes straight to its dispatch without a check. Once best is ready at
  // 0, the pass stops before priority 200, so idle is not even prepared.
  best.prepare_ready = idle.prepare_ready = true;
  add(best, 0);
  add(idle, 200);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"best:prepare", "best:dispatch", "best:prepare",
                             "best:dispatch"}));
  events_.clear();
  // best is not running now, so its notify and destroy run inside this call and come before the
  // events of the next iteration.
  y_source_remove(best.id);
  best.id = 0;
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"best:notify", "best:destroy", "idle:prepare",
                             "idle:dispatch"}));
}

TEST_F(MainLoop, ReadyBitSurvivesABetterPriorityCutOff) {
  Script &first = script("first");
  Script &later = script("later");
  first.check_ready = true;
  // Ready for the first iteration only. In the second, first answers no to both questions, and the
  // readiness remembered for later is all that is left to dispatch.
  first.on_dispatch = [&] { first.check_ready = false; };
  later.prepare_ready = true;
  later.on_dispatch = [&] { later.prepare_ready = false; };
  add(first, 0);
  add(later, 5);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"first:prepare", "later:prepare", "first:check",
                             "first:dispatch"}));
  events_.clear();
  // later was found ready and not dispatched: it is neither prepared nor
  // checked again before its dispatch.
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"first:prepare", "first:check", "later:dispatch"}));
}

TEST_F(MainLoop, PendingLeavesTheSourceReadyForTheNextIteration) {
  struct Case {
    bool at_prepare;
    Events pending_events;
  };
  // When s is ready at prepare, pending has its answer and asks no further. Otherwise it goes on
  // through the poll to check.
  const Case cases[] = {{true, {"s:prepare"}}, {false, {"s:prepare", "s:check"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at_prepare ? "ready at prepare" : "ready at check");
    events_.clear();
    Script &s = script("s");
    (c.at_prepare ? s.prepare_ready : s.check_ready) = true;
    s.on_dispatch = [&] { s.prepare_ready = s.check_ready = false; };
    add(s);
    EXPECT_TRUE(y_main_pending());
    EXPECT_EQ(events_, c.pending_events);
    events_.clear();
    // The readiness found by pending stays with the source, so this iteration neither prepares nor
    // checks it again. A source whose check uses up what it finds would otherwise lose the event.
    EXPECT_TRUE(y_main_iteration(FALSE));
    EXPECT_EQ(events_, (Events{"s:dispatch"}));
    y_source_remove(s.id);
    s.id = 0;
  }
}

// ---- removal and notifications --------------------------------------------

TEST_F(MainLoop, DispatchReturningFalseNotifiesAfterItReturns) {
  Script &s = script("s");
  s.check_ready = true;
  s.keep = false;
  // Marks the end of the dispatch body. Notify may free the user data, so it must not run before
  // the dispatch that uses this data has returned.
  s.on_dispatch = [] { events->push_back("dispatch returns"); };
  add(s);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"s:prepare", "s:check", "s:dispatch",
                             "dispatch returns", "s:notify", "s:destroy"}));
  EXPECT_FALSE(y_source_remove(s.id));
  s.id = 0;
  EXPECT_FALSE(y_main_iteration(FALSE));
}

TEST_F(MainLoop, SourceRemovedInsideItsDispatchGoesAfterTheDispatch) {
  Script &s = script("s");
  s.check_ready = true;
  s.on_dispatch = [&] {
    EXPECT_TRUE(y_source_remove(s.id));
    // The source counts as gone from the first removal on, although it is still running, so the
    // second finds nothing. The dispatch then returns TRUE, as keep is unchanged, and that does
    // not bring the source back.
    EXPECT_FALSE(y_source_remove(s.id));
    events->push_back("removed");
  };
  add(s);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"s:prepare", "s:check", "s:dispatch", "removed",
                             "s:notify", "s:destroy"}));
  s.id = 0;
}

TEST_F(MainLoop, RemovalFindsTheFirstMatchingLiveSource) {
  Script &a = script("a");
  Script &b = script("b");
  add(a);
  add(b);
  Script::Tag shared{&b};
  // This source, c, and the next, d, share their user data but not their source data, so the
  // destroy event tells which one went: b:destroy stands for c, a:destroy for d. Neither has a
  // notify function.
  unsigned int c_id = y_source_add(0, FALSE, &script_funcs, &b, &shared, nullptr);
  unsigned int d_id = y_source_add(0, FALSE, &script_funcs, &a, &shared, nullptr);
  // Equal in content but at another address: the functions are matched by pointer, so this copy
  // finds no source.
  YSourceFuncs other_funcs = script_funcs;

  EXPECT_TRUE(y_source_remove_by_user_data(&a.tag));
  EXPECT_FALSE(y_source_remove_by_user_data(&a.tag));
  EXPECT_EQ(events_, (Events{"a:notify", "a:destroy"}));
  a.id = 0;
  events_.clear();
  EXPECT_TRUE(y_source_remove_by_source_data(&b));  // b itself, the older one
  EXPECT_EQ(events_, (Events{"b:notify", "b:destroy"}));
  b.id = 0;
  events_.clear();
  EXPECT_FALSE(y_source_remove_by_funcs_user_data(&other_funcs, &shared));
  EXPECT_TRUE(y_source_remove_by_funcs_user_data(&script_funcs, &shared));
  EXPECT_EQ(events_, (Events{"b:destroy"}));  // c, which has no notify
  EXPECT_FALSE(y_source_remove(c_id));
  EXPECT_TRUE(y_source_remove(d_id));
  EXPECT_FALSE(y_source_remove(d_id));
  EXPECT_FALSE(y_source_remove(9999));
  // Ids are never reused.
  Script &e = script("e");
  // Ids go up by one with each source added, whatever has been removed in between.
  EXPECT_EQ(add(e), d_id + 1);
}

// ---- re-entrancy ----------------------------------------------------------

TEST_F(MainLoop, NestedIterationDispatchesTheRestOfTheOuterOne) {
  Script &a = script("a");
  Script &b = script("b");
  a.check_ready = b.check_ready = true;
  // The outer iteration has already found both sources ready, so clearing their flags changes
  // nothing for b. The nested iteration dispatches b without preparing or checking it, and the
  // outer one then finds nothing left, so b runs once.
  a.on_dispatch = [&] {
    a.check_ready = b.check_ready = false;
    events->push_back(y_main_iteration(FALSE) ? "nested TRUE" : "nested FALSE");
  };
  add(a);
  add(b);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"a:prepare", "b:prepare", "a:check", "b:check",
                             "a:dispatch", "b:dispatch", "nested TRUE"}));
}

TEST_F(MainLoop, RunningSourceTakesPartInNestedIterationsOnlyIfItCanRecurse) {
  for (int can_recurse : {FALSE, TRUE}) {
    SCOPED_TRACE(can_recurse);
    events_.clear();
    Script &s = script("s");
    s.check_ready = true;
    int depth = 0;
    s.on_dispatch = [&] {
      // The outer dispatch sees 0 and goes on to iterate. A dispatch inside that iteration sees 1
      // and returns at once, which ends the recursion.
      if (depth++ > 0) return;
      events->push_back(y_main_iteration(FALSE) ? "nested TRUE" : "nested FALSE");
    };
    add(s, 0, can_recurse);
    EXPECT_TRUE(y_main_iteration(FALSE));
    // A running source that cannot recurse is left out of the nested iteration altogether, not
    // even prepared, so that iteration has nothing to dispatch and returns FALSE.
    if (can_recurse)
      EXPECT_EQ(events_, (Events{"s:prepare", "s:check", "s:dispatch",
                                 "s:prepare", "s:check", "s:dispatch",
                                 "nested TRUE"}));
    else
      EXPECT_EQ(events_, (Events{"s:prepare", "s:check", "s:dispatch",
                                 "nested FALSE"}));
    y_source_remove(s.id);
    s.id = 0;
  }
}

TEST_F(MainLoop, IteratingFromPrepareOrCheckIsRefused) {
  const std::string iteration_warning =
      "y_main_iteration(): called recursively from within a source's check() "
      "or prepare() member or from a second thread, iteration not possible";
  const std::string run_warning =
      "y_main_run(): called recursively from within a source's check() or "
      "prepare() member or from a second thread, iteration not possible";
  YMainLoop *loop = y_main_new(FALSE);
  struct Case {
    const char *what;
    std::function<void()> call;
    std::vector<std::string> warnings;
  };
  // The refused iteration returns at once although it was asked to wait. A refused pending call
  // gives the same answer as an idle loop and logs nothing.
  const Case cases[] = {
      {"iteration", [] { EXPECT_FALSE(y_main_iteration(TRUE)); },
       {iteration_warning}},
      {"run", [&] { y_main_run(loop); }, {run_warning}},
      {"pending", [] { EXPECT_FALSE(y_main_pending()); }, {}},
  };
  for (const Case &c : cases) {
    for (bool in_prepare : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (in_prepare ? " in prepare" : " in check"));
      Script &s = script("s");
      (in_prepare ? s.on_prepare : s.on_check) = c.call;
      add(s);
      ytest::LogRecorder warnings(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING);
      EXPECT_FALSE(y_main_iteration(FALSE));
      EXPECT_EQ(warnings.messages(), c.warnings);
      // A refused run must not leave the loop marked as running. Only the case that calls
      // y_main_run could set the mark, and the check is made for all of them.
      EXPECT_FALSE(y_main_is_running(loop));
      y_source_remove(s.id);
      s.id = 0;
    }
  }
  y_main_destroy(loop);
}

TEST_F(MainLoop, RunIteratesUntilADispatchQuits) {
  YMainLoop *stopped = y_main_new(FALSE);
  // Any non-zero argument counts as true and is stored as TRUE: passing 7 does not leave 7 in
  // is_running.
  YMainLoop *loop = y_main_new(7);
  EXPECT_FALSE(y_main_is_running(stopped));
  EXPECT_EQ(loop->is_running, TRUE);
  Script &s = script("s");
  s.prepare_ready = true;
  int dispatches = 0;
  // The source is ready at every prepare, so the run has no reason to wait in the poll. The third
  // dispatch clears the loop's mark, and the run returns after that iteration.
  s.on_dispatch = [&] {
    if (++dispatches == 3) y_main_quit(loop);
  };
  add(s);
  y_main_run(loop);
  EXPECT_EQ(dispatches, 3);
  EXPECT_FALSE(y_main_is_running(loop));
  y_main_destroy(loop);
  y_main_destroy(stopped);
}

// ---- polling --------------------------------------------------------------

// The other end of the pipe whose one end is fd, found among the open
// descriptors.
int other_end_of(int fd) {
  // Relies on both ends of a pipe having the same device and inode number, as on Linux. Numbers
  // that are not open fail fstat and are passed over. The search stops at 4096 and then gives -1.
  struct stat pipe_stat;
  if (fstat(fd, &pipe_stat) != 0) return -1;
  for (int other = 0; other < 4096; ++other) {
    struct stat st;
    if (other != fd && fstat(other, &st) == 0 && st.st_ino == pipe_stat.st_ino &&
        st.st_dev == pipe_stat.st_dev)
      return other;
  }
  return -1;
}

TEST_F(MainLoop, IdleIterationPollsOnlyTheWakeUpPipeWithoutWaiting) {
  y_main_set_poll_func(recording_poll);
  EXPECT_FALSE(y_main_iteration(FALSE));
  ASSERT_EQ(poll_calls_.size(), 1u);
  ASSERT_EQ(poll_calls_[0].fds.size(), 1u);
  EXPECT_EQ(poll_calls_[0].timeout, 0);
  const YPollFD wake_up = poll_calls_[0].fds[0];
  EXPECT_EQ(wake_up.events, Y_IO_IN);
  EXPECT_EQ(wake_up.revents, 0);
  struct stat st;
  ASSERT_EQ(fstat(wake_up.fd, &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  const int write_end = other_end_of(wake_up.fd);
  ASSERT_GE(write_end, 0);
  // Close-on-exec keeps the pipe out of programs that the process starts. Without O_NONBLOCK, a
  // wake-up written to a full pipe, or a read from an empty one, could stall a thread.
  for (int end : {wake_up.fd, write_end}) {
    EXPECT_NE(fcntl(end, F_GETFD) & FD_CLOEXEC, 0) << end;
    EXPECT_NE(fcntl(end, F_GETFL) & O_NONBLOCK, 0) << end;
  }
}

TEST_F(MainLoop, PollGetsRecordsByPriorityUpToTheReadyPriority) {
  // Asked for before the records are registered, as late at priority 10 would otherwise be last in
  // the poll and be taken for the pipe.
  const int wake = wake_up_fd();
  YPollFD late{100, Y_IO_IN, 0};
  YPollFD early{101, Y_IO_OUT, 0};
  // Asks for no condition, so it is left out of the poll and its old revents of 0x40 stays as it
  // is.
  YPollFD unused{102, 0, 0x40};
  add_poll(&late, 10);
  add_poll(&early, -5);
  add_poll(&unused, 3);
  y_main_set_poll_func(recording_poll);
  poll_action = [](YPollFD *fds, unsigned int nfds) {
    // Y_IO_PRI is set on records that did not ask for it, which shows that the loop hands on the
    // results of a custom poll function unfiltered.
    for (unsigned int i = 0; i < nfds; ++i) fds[i].revents = fds[i].events | Y_IO_PRI;
  };

  Script &waiting = script("waiting");
  waiting.prepare_timeout = 250;
  add(waiting);
  EXPECT_FALSE(y_main_iteration(TRUE));
  ASSERT_EQ(poll_calls_.size(), 1u);
  EXPECT_EQ(fds_of(poll_calls_[0]), (std::vector<int>{101, wake, 100}));
  EXPECT_EQ(poll_calls_[0].timeout, 250);
  for (const YPollFD &fd : poll_calls_[0].fds) EXPECT_EQ(fd.revents, 0);
  EXPECT_EQ(late.revents, Y_IO_IN | Y_IO_PRI);
  EXPECT_EQ(early.revents, Y_IO_OUT | Y_IO_PRI);
  EXPECT_EQ(unused.revents, 0x40);

  // A ready source at priority 0 limits the poll to records up to 0.
  Script &ready = script("ready");
  ready.prepare_ready = true;
  add(ready, 0);
  EXPECT_TRUE(y_main_iteration(TRUE));
  ASSERT_EQ(poll_calls_.size(), 2u);
  EXPECT_EQ(fds_of(poll_calls_[1]), (std::vector<int>{101, wake}));
  // waiting is prepared first and again offers 250, but with a source ready the poll must not wait
  // at all, even in an iteration that may block.
  EXPECT_EQ(poll_calls_[1].timeout, 0);
}

// A record that a better ready source leaves out of the poll keeps no result
// of an earlier poll: should that source go during the poll, as another
// thread may remove it, the record's own source is checked and would take
// the old result for readiness.
TEST_F(MainLoop, RecordLeftOutOfThePollKeepsNoEarlierResult) {
  YPollFD late{100, Y_IO_IN, 0};
  add_poll(&late, 10);
  y_main_set_poll_func(recording_poll);
  poll_action = [](YPollFD *fds, unsigned int nfds) {
    for (unsigned int i = 0; i < nfds; ++i) fds[i].revents = fds[i].events;
  };
  // Leaves Y_IO_IN in late as the old result that the next iteration has to clear.
  y_main_iteration(FALSE);
  ASSERT_EQ(late.revents, Y_IO_IN);

  Script &ready = script("ready");
  ready.prepare_ready = true;
  add(ready, 0);
  Script &reader = script("reader");
  reader.on_check = [&] { reader.check_ready = (late.revents & Y_IO_IN) != 0; };
  add(reader, 10);
  // The poll is made for priorities up to 0, so late at 10 is not in it. With ready gone, nothing
  // holds back priority 10 any more, and reader is checked although its record was never polled.
  poll_action = [&](YPollFD *, unsigned int) {
    y_source_remove(ready.id);
    ready.id = 0;
  };
  EXPECT_FALSE(y_main_iteration(FALSE));
  EXPECT_EQ(late.revents, 0);
  EXPECT_EQ(events_, (Events{"ready:prepare", "ready:notify", "ready:destroy",
                             "reader:check"}));
}

TEST_F(MainLoop, RecordsChangedDuringThePollGetNoResults) {
  YPollFD watched{100, Y_IO_IN, 0};
  YPollFD added{101, Y_IO_IN, 0};
  add_poll(&watched, 0);
  y_main_set_poll_func(recording_poll);
  const auto all_readable = [](YPollFD *fds, unsigned int nfds) {
    for (unsigned int i = 0; i < nfds; ++i) fds[i].revents = Y_IO_IN;
  };
  poll_action = all_readable;
  y_main_iteration(FALSE);
  EXPECT_EQ(watched.revents, Y_IO_IN);
  // Nor does the result of the poll before stay.
  poll_action = [&](YPollFD *fds, unsigned int nfds) {
    all_readable(fds, nfds);
    // The records polled are now no longer the records registered, so the results of the whole
    // poll are dropped, those of watched included, although the poll reported it readable.
    add_poll(&added, 0);
  };
  y_main_iteration(FALSE);
  EXPECT_EQ(watched.revents, 0);
  poll_action = all_readable;
  y_main_iteration(FALSE);
  EXPECT_EQ(watched.revents, Y_IO_IN);
  EXPECT_EQ(added.revents, Y_IO_IN);
  // Both records and the wake-up pipe.
  EXPECT_EQ(poll_calls_.back().fds.size(), 3u);
  // Removing a record takes it out of the next poll.
  y_main_remove_poll(&watched);
  y_main_remove_poll(&watched);  // not registered any more: nothing to do
  y_main_iteration(FALSE);
  EXPECT_EQ(poll_calls_.back().fds.size(), 2u);
}

// Gives the process room for a descriptor numbered high.
int high_descriptor(int wanted) {
  // Descriptor numbers start at 0, so number 1500 needs a limit of 1501. When the hard limit is
  // too low nothing changes, the number is returned all the same, and the caller's own check on
  // dup2 fails.
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur <= static_cast<rlim_t>(wanted) &&
      limit.rlim_max > static_cast<rlim_t>(wanted)) {
    limit.rlim_cur = static_cast<rlim_t>(wanted) + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return wanted;
}

TEST_F(MainLoop, DefaultPollReportsTheThreeConditions) {
  // Set and reset, so that the default comes from passing null and not merely from a fresh start.
  // The check at the end of the test shows that the recording function was never called.
  y_main_set_poll_func(recording_poll);
  y_main_set_poll_func(nullptr);  // back to the default
  struct Case {
    const char *what;
    bool read_end;            // poll the read end (else the write end)
    unsigned short events;
    bool data;                // a byte waits in the pipe
    bool close_other;         // the other end is closed
    int move_to;              // dup the polled end to this number (0: no)
    unsigned short revents;
  };
  // A closed other end counts as a condition the record asked for, so that its source runs and
  // finds out: end of input comes back as Y_IO_IN, or as Y_IO_PRI if only that was asked, and a
  // pipe without a reader as Y_IO_OUT. A plain byte does not count as urgent, so the first case
  // gets Y_IO_IN alone.
  const Case cases[] = {
      {"readable", true, Y_IO_IN | Y_IO_PRI, true, false, 0, Y_IO_IN},
      {"empty", true, Y_IO_IN, false, false, 0, 0},
      {"end of input", true, Y_IO_IN, false, true, 0, Y_IO_IN},
      {"end of input, urgent data only asked", true, Y_IO_PRI, false, true, 0,
       Y_IO_PRI},
      {"writable", false, Y_IO_OUT, false, false, 0, Y_IO_OUT},
      {"reader gone", false, Y_IO_OUT, false, true, 0, Y_IO_OUT},
      {"readable above 1024", true, Y_IO_IN, true, false, high_descriptor(1500),
       Y_IO_IN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (c.data) {
      ASSERT_EQ(write(ends[1], "x", 1), 1);
    }
    int polled = c.read_end ? ends[0] : ends[1];
    int other = c.read_end ? ends[1] : ends[0];
    if (c.close_other) close(other);
    // Numbers from 1024 on do not fit into an fd_set, so a poll function built on select could not
    // serve this case.
    if (c.move_to > 0) {
      ASSERT_EQ(dup2(polled, c.move_to), c.move_to);
      close(polled);
      polled = c.move_to;
    }
    // Alone, and among more records than the poll takes one by one, some
    // of them on the same descriptor.
    for (int others : {1, 12}) {
      SCOPED_TRACE(others);
      YPollFD fd{polled, c.events, 0};
      // poll(2) ignores entries with a negative descriptor and gives them revents 0, so these add
      // to the number of records and nothing else.
      std::vector<YPollFD> ignored(others, YPollFD{-1, Y_IO_IN | Y_IO_OUT, 0});
      YPollFD same{polled, Y_IO_OUT, 0};
      y_main_add_poll(&fd, 0);
      for (YPollFD &record : ignored) y_main_add_poll(&record, 0);
      if (others > 1) y_main_add_poll(&same, 0);
      EXPECT_FALSE(y_main_iteration(FALSE));
      // In the longer round same asks for Y_IO_OUT on this descriptor too. What it gets must not
      // leak into the result of fd, which asked for something else.
      EXPECT_EQ(fd.revents, c.revents);
      for (YPollFD &record : ignored) EXPECT_EQ(record.revents, 0);
      y_main_remove_poll(&fd);
      for (YPollFD &record : ignored) y_main_remove_poll(&record);
      y_main_remove_poll(&same);
    }
    close(polled);
    if (!c.close_other) close(other);
  }
  EXPECT_TRUE(poll_calls_.empty());
}

TEST_F(MainLoop, DefaultPollReportsAClosedDescriptorAsTheConditionsAsked) {
  // A number far from those the loop's own wake-up pipe may take.
  const int closed = high_descriptor(1400);
  // Opening the number first proves that it lies within the limit, and closing it leaves it
  // invalid. The record then gets both conditions it asked for, so a source waiting on it can run
  // and meet the error itself.
  ASSERT_EQ(close(dup2(STDERR_FILENO, closed)), 0);
  YPollFD fd{closed, Y_IO_PRI | Y_IO_OUT, 0};
  y_main_add_poll(&fd, 0);
  EXPECT_FALSE(y_main_iteration(FALSE));
  EXPECT_EQ(fd.revents, Y_IO_PRI | Y_IO_OUT);
  y_main_remove_poll(&fd);
}

// What each record gets from one iteration that does not wait, with the
// default poll function, when these records alone are registered.
std::vector<unsigned short> results_of_one_poll(std::vector<YPollFD> &records) {
  // The loop keeps the address of each record and writes the result there, so the vector must not
  // grow or move before the last record is removed again.
  for (YPollFD &record : records) y_main_add_poll(&record, 0);
  y_main_iteration(FALSE);
  std::vector<unsigned short> results;
  for (YPollFD &record : records) {
    results.push_back(record.revents);
    y_main_remove_poll(&record);
  }
  return results;
}

// The exit status of a child that finds the descriptor limit not in force,
// as under valgrind, which keeps descriptors of its own beyond it.
constexpr int kLimitNotInForce = 77;

// Whether poll(2) refuses more entries than the descriptor limit now.
bool limit_in_force(std::vector<YPollFD> &records) {
  // Hands the records to poll(2) as they are, which needs YPollFD to have the layout of pollfd.
  // Linux answers EINVAL when the number of entries is above the soft descriptor limit, whether or
  // not the descriptors are valid.
  return poll(reinterpret_cast<pollfd *>(records.data()), records.size(), 0) < 0 &&
         errno == EINVAL;
}

// Several records on each of 16 sockets, more records than the process may
// have descriptors: each gets what it gets polled alone. Prints what
// differs; returns the number of differences.
int compare_merged_with_alone() {
  // The 16 socket pairs need at most 32 descriptors, which fit under 64, while 16 sockets with 5
  // records each make 80 records, which do not.
  rlimit limit{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kLimitNotInForce;
  ytest::LogRecorder library;
  const unsigned short asked[] = {Y_IO_IN, Y_IO_OUT, Y_IO_PRI, Y_IO_IN | Y_IO_OUT,
                                  Y_IO_IN | Y_IO_PRI | Y_IO_OUT};
  std::vector<YPollFD> records;
  for (int i = 0; i < 16; ++i) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 101;
    // Quiet, readable, peer gone, readable with the peer gone.
    if (i % 4 == 1 || i % 4 == 3) {
      if (write(ends[1], "x", 1) != 1) return 102;
    }
    // Comes after the write, since the sockets with i % 4 == 3 need a byte waiting and a peer that
    // is gone.
    if (i % 4 >= 2) close(ends[1]);
    for (unsigned short events : asked) records.push_back(YPollFD{ends[0], events, 0});
  }
  if (!limit_in_force(records)) return kLimitNotInForce;
  // One entry for each record would be refused here. If the records of a descriptor share an
  // entry, 16 sockets and the wake-up pipe need just 17.
  const std::vector<unsigned short> merged = results_of_one_poll(records);
  int differences = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<YPollFD> alone{records[i]};
    const unsigned short expected = results_of_one_poll(alone)[0];
    if (merged[i] != expected) {
      std::printf("record %zu (fd %d, events %d): %d, alone %d\n", i, records[i].fd,
                  records[i].events, merged[i], expected);
      differences++;
    }
  }
  // The readable sockets' input records saw their input.
  if (merged[5] != Y_IO_IN || merged[15] != Y_IO_IN) {
    std::printf("readable sockets reported %d and %d\n", merged[5], merged[15]);
    differences++;
  }
  for (const std::string &message : library.messages())
    std::printf("logged: %s\n", message.c_str());
  // A message from the library counts as a difference, so an exit status of 0 also means that
  // nothing was logged.
  return differences + static_cast<int>(library.entries().size());
}

TEST_F(MainLoop, MoreRecordsThanTheDescriptorLimitGetWhatTheyWouldAlone) {
  // Needs a child because the hard limit is lowered too, and an ordinary process cannot raise that
  // again.
  const ytest::ChildResult child = ytest::run_in_child(compare_merged_with_alone);
  if (child.exit_code == kLimitNotInForce) GTEST_SKIP() << "no descriptor limit here";
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.exit_code, 0);
}

// poll(2) refuses more descriptors than the limit, here lowered once they
// are open: the warning comes once for as long as the polls keep failing,
// and again after one has succeeded. Prints what differs.
int count_poll_failure_warnings() {
  ytest::LogRecorder warnings(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING);
  std::vector<YPollFD> records;
  // Each record has a descriptor of its own, so sharing entries cannot bring the 40 below the
  // lowered limit of 16. /dev/null is readable at any time, so each poll that succeeds must report
  // Y_IO_IN.
  for (int i = 0; i < 40; ++i) records.push_back(YPollFD{open("/dev/null", O_RDONLY), Y_IO_IN, 0});
  for (YPollFD &record : records) y_main_add_poll(&record, 0);
  y_main_iteration(FALSE);  // makes the wake-up pipe while it can
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  // Lowers the soft limit only. The hard limit stays, so that the old value can be restored
  // between the rounds.
  const rlimit lowered{16, limit.rlim_max};
  int differences = 0;
  const auto expect = [&](bool condition, const char *what) {
    if (!condition) {
      std::printf("%s\n", what);
      differences++;
    }
  };
  setrlimit(RLIMIT_NOFILE, &lowered);
  if (!limit_in_force(records)) return kLimitNotInForce;
  // Each round makes three polls that fail and one that succeeds. Six failures must give two
  // warnings: the first of each round is reported, and the success in between makes the loop ready
  // to report again.
  for (int round = 0; round < 2; ++round) {
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int i = 0; i < 3; ++i) expect(!y_main_iteration(FALSE), "an iteration reported a dispatch");
    // The last successful poll left Y_IO_IN here, so a zero also shows that a failed poll clears
    // earlier results.
    expect(records[0].revents == 0, "a failed poll reported a condition");
    setrlimit(RLIMIT_NOFILE, &limit);
    y_main_iteration(FALSE);
    expect(records[0].revents == Y_IO_IN, "a poll within the limit saw no input");
  }
  const std::vector<std::string> expected(
      2, "y_main_iterate(): poll() failed: Invalid argument");
  expect(warnings.messages() == expected, "not one warning per run of failures");
  for (const std::string &message : warnings.messages())
    std::printf("logged: %s\n", message.c_str());
  return differences == 0 ? 0 : 1;
}

TEST_F(MainLoop, FailingPollIsReportedOncePerRunOfFailures) {
  const ytest::ChildResult child = ytest::run_in_child(count_poll_failure_warnings);
  if (child.exit_code == kLimitNotInForce) GTEST_SKIP() << "no descriptor limit here";
  EXPECT_EQ(child.exit_code, 0) << child.out;
}

// ---- loop handles ---------------------------------------------------------

int quit_and_destroy_once(void *data) {
  // Returning FALSE removes the source, so the action, which frees the loop, cannot run a second
  // time.
  auto *action = static_cast<std::function<void()> *>(data);
  (*action)();
  return FALSE;
}
int quit_and_destroy_watch(YIOChannel *, YIOCondition, void *data) {
  return quit_and_destroy_once(data);
}
// The loop may already be destroyed when y_main_run returns, so the handle is not touched after
// that call.
int run_nested(void *loop) {
  y_main_run(static_cast<YMainLoop *>(loop));
  events->push_back("nested run returned");
  return FALSE;
}

// A timeout, idle or watch function that quits and destroys the loop that
// runs it: the run, and the run around it when it is nested, returns after
// that iteration without reading the freed handle.
TEST_F(MainLoop, LoopQuitAndDestroyedByItsOwnCallbackStopsItsRuns) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Nobody reads this byte, so the watch finds input in both of its rounds.
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  YIOChannel *readable = y_io_channel_unix_new(ends[0]);
  struct Case {
    const char *kind;
    std::function<void(std::function<void()> *)> add;
  };
  const Case cases[] = {
      {"timeout", [](auto *action) { y_timeout_add(0, quit_and_destroy_once, action); }},
      {"idle", [](auto *action) { y_idle_add(quit_and_destroy_once, action); }},
      {"watch",
       [&](auto *action) {
         y_io_add_watch(readable, Y_IO_IN, quit_and_destroy_watch, action);
       }},
  };
  for (const Case &c : cases) {
    for (bool nested : {false, true}) {
      SCOPED_TRACE(std::string(c.kind) + (nested ? ", nested" : ""));
      events_.clear();
      YMainLoop *loop = y_main_new(FALSE);
      // Captures the handle by value. The function object itself is passed to the source by
      // address and must live until the run has returned.
      std::function<void()> action = [loop] {
        y_main_quit(loop);
        y_main_destroy(loop);
        events->push_back("destroyed");
      };
      c.add(&action);
      // Ready before the source above, which runs in the nested run.
      if (nested) y_idle_add_full(-1, run_nested, loop, nullptr);
      y_main_run(loop);
      events_.push_back("run returned");
      // The idle source at -1 starts a second run on the same loop, and the action goes off inside
      // it. The inner run therefore returns first, and the outer one once the dispatch that
      // started it is over.
      const Events expected =
          nested ? Events{"destroyed", "nested run returned", "run returned"}
                 : Events{"destroyed", "run returned"};
      EXPECT_EQ(events_, expected);
    }
  }
  y_io_channel_unref(readable);
  close(ends[0]);
  close(ends[1]);
}

// ---- many sources ---------------------------------------------------------

struct Numbered {
  int priority;
  unsigned int id;
  // Ids rise with every source added, so among equal priorities the lower id is the older source.
  bool operator<(const Numbered &other) const {
    return priority != other.priority ? priority < other.priority : id < other.id;
  }
};
std::vector<Numbered> *dispatched = nullptr;

int numbered_prepare(void *, YTimeVal *, int *, void *) { return TRUE; }
int numbered_check(void *, YTimeVal *, void *) { return TRUE; }
int numbered_dispatch(void *source_data, YTimeVal *, void *) {
  dispatched->push_back(*static_cast<Numbered *>(source_data));
  return FALSE;
}
YSourceFuncs numbered_funcs = {numbered_prepare, numbered_check,
                               numbered_dispatch, nullptr};
// Idle and timeout functions get a single data pointer. It serves as the source data here, and the
// other two arguments may be null because numbered_dispatch does not look at them.
int numbered_idle(void *data) {
  return numbered_dispatch(data, nullptr, nullptr);
}

// Thousands of sources of several kinds and priorities, most removed by id
// in a random order, some by data: each removal finds exactly its source,
// and the rest run by priority, then by age, as a sorted model says.
TEST_F(MainLoop, ManySourcesRemovedByIdLeaveTheRestInOrder) {
  // With the clock held still, no timeout falls due while sources are being added and removed.
  ytest::FakeClock clock(10, 0);
  // A fixed seed gives the same priorities and the same order of removal in each run, so a failure
  // can be repeated.
  std::mt19937 random(22025);
  std::deque<Numbered> sources;
  std::map<unsigned int, Numbered *> live;
  for (int i = 0; i < 3000; ++i) {
    Numbered &source = sources.emplace_back();
    // Seven priorities in steps of ten, from -20 to 40: a remainder of 2 gives 0. Some hundreds of
    // sources share each one, so age decides often.
    source.priority = static_cast<int>(random() % 7) * 10 - 20;
    switch (i % 3) {
      case 0:
        source.id = y_source_add(source.priority, FALSE, &numbered_funcs,
                                 &source, &source, nullptr);
        break;
      case 1:
        source.id = y_idle_add_full(source.priority, numbered_idle, &source, nullptr);
        break;
      default:  // due by the first dispatch; until then a candidate for the heap
        source.id = y_timeout_add_full(source.priority, static_cast<int>(random() % 2),
                                       numbered_idle, &source, nullptr);
        break;
    }
    live[source.id] = &source;
  }
  std::vector<unsigned int> ids;
  for (const auto &[id, source] : live) ids.push_back(id);
  std::shuffle(ids.begin(), ids.end(), random);
  // The first 2000 of the shuffled ids are removed, and 1000 sources remain to be dispatched.
  ids.resize(2000);
  int wrong = 0;
  for (unsigned int id : ids) {
    // Two ids in every fifteen, such as 5 and 10, are removed by their user data. Each source has
    // its own, so this too must find exactly one.
    const bool by_data = id % 5 == 0 && id % 3 != 0;
    if (!(by_data ? y_source_remove_by_user_data(live[id]) : y_source_remove(id))) ++wrong;
    // Removing the same id again must fail. Had the first call taken some other source, this one
    // would succeed and be counted.
    if (y_source_remove(id)) ++wrong;
    live.erase(id);
  }
  EXPECT_EQ(wrong, 0);
  std::vector<Numbered> expected;
  for (const auto &[id, source] : live) expected.push_back(*source);
  std::sort(expected.begin(), expected.end());
  std::vector<Numbered> got;
  dispatched = &got;
  // The timeouts are 0 or 1 ms long, so one step makes all of them due. Without it, those of 1 ms
  // would miss their place in the order by priority.
  clock.advance_ms(1);
  // Also stops at an iteration that dispatches nothing, so a lost source shows up as a wrong count
  // below and not as an endless loop.
  while (got.size() < expected.size() && y_main_iteration(FALSE)) {
  }
  dispatched = nullptr;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].id != expected[i].id) ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(y_main_iteration(FALSE));
}

// ---- threads --------------------------------------------------------------

TEST_F(MainLoop, ChangeFromAnotherThreadWakesTheBlockedPoll) {
  struct Case {
    const char *waker;
    bool adds_source;
  };
  for (const Case &c : {Case{"source", true}, Case{"descriptor", false}}) {
    SCOPED_TRACE(c.waker);
    ytest::PollGate poll_gate;
    Script &late = script("late");
    late.check_ready = true;
    // A record with a negative descriptor never becomes ready, so only the wake-up caused by
    // adding it can end the poll.
    YPollFD fd{-1, Y_IO_IN, 0};
    std::thread waker([&] {
      // The change has to come while the main thread is in its poll. Made earlier, it would be
      // seen without any wake-up and the test would prove nothing.
      poll_gate.wait_until_waiting();
      if (c.adds_source)
        y_source_add(0, FALSE, &script_funcs, &late, &late.tag, nullptr);
      else
        y_main_add_poll(&fd, 0);
    });
    // Nothing is ready and no source gives a timeout, so this waits until it is woken. Being woken
    // ends the iteration even with nothing to dispatch, and the descriptor case then returns
    // FALSE.
    const int dispatched = y_main_iteration(TRUE);
    waker.join();
    EXPECT_FALSE(poll_gate.timed_out());
    EXPECT_EQ(dispatched, c.adds_source);
    // late was added after the prepare pass, so it goes straight to its check.
    const Events expected =
        c.adds_source ? Events{"late:check", "late:dispatch"} : Events{};
    EXPECT_EQ(events_, expected);
    // The source was added without keeping its id, so it is found by its source data. In the
    // descriptor case there is none, and the call does nothing.
    y_source_remove_by_source_data(&late);
    y_main_remove_poll(&fd);
    events_.clear();
  }
}

// A source added while the prepare pass is under way, ahead of the source
// being prepared, is not prepared in that pass: here the adding source's
// own prepare adds it, as another thread may at that moment without a
// wake-up. The iteration must not then wait in the poll without it.
TEST_F(MainLoop, SourceAddedAheadOfThePreparePassKeepsThePollFromWaiting) {
  Script &late = script("late");
  late.prepare_ready = true;
  Script &adder = script("adder");
  adder.on_prepare = [&] {
    if (late.id == 0) add(late, -1);
  };
  add(adder, 10);
  y_main_set_poll_func(recording_poll);
  // This iteration may wait, no source is ready and none gives a timeout, yet the poll must get 0.
  // late at -1 lands where the pass has already been: it is checked after the poll, says no, and
  // is prepared and dispatched in the next iteration.
  y_main_iteration(TRUE);
  ASSERT_EQ(poll_calls_.size(), 1u);
  EXPECT_EQ(poll_calls_[0].timeout, 0);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(events_, (Events{"adder:prepare", "late:check", "adder:check",
                             "late:prepare", "late:dispatch"}));
}

struct Warning {
  std::string message;
  int locks_held;
};
void record_warning(const char *, YLogLevelFlags, const char *message,
                    void *warnings) {
  // The lock count is read inside the handler, while the call that warns is still under way. Read
  // after that call, it would say nothing about the moment of the warning.
  static_cast<std::vector<Warning> *>(warnings)->push_back({message, locks_held()});
}

TEST_F(MainLoop, SecondThreadIteratingDuringThePollIsWarnedWithoutTheLock) {
  ytest::PollGate poll_gate;
  Script &late = script("late");
  late.check_ready = true;
  std::vector<Warning> warnings;
  const unsigned int handler = y_log_set_handler(
      Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING, record_warning, &warnings);
  int second_result = -1;
  std::thread second([&] {
    poll_gate.wait_until_waiting();
    second_result = y_main_iteration(FALSE);
    // Releases the first thread from its poll once the second has had its refusal. late answers
    // yes at its check, which is why the waiting iteration returns TRUE.
    late.id = y_source_add(0, FALSE, &script_funcs, &late, &late.tag, nullptr);
  });
  EXPECT_TRUE(y_main_iteration(TRUE));
  second.join();
  y_log_remove_handler(Y_LOG_DOMAIN_YARVO, handler);
  EXPECT_EQ(second_result, FALSE);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "y_main_iterate(): main loop already active in another thread");
  // A log handler may itself call into the loop, so the warning must go out after the lock has
  // been released.
  EXPECT_EQ(warnings[0].locks_held, 0);
  EXPECT_FALSE(poll_gate.timed_out());
}

// Another thread's y_main_pending() during a dispatch would poll and
// overwrite the results that the dispatch reads: it is refused. Between
// iterations it is answered.
TEST_F(MainLoop, PendingFromAnotherThreadIsRefusedDuringAnIteration) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  YPollFD fd{ends[0], Y_IO_IN, 0};
  add_poll(&fd, 0);
  Script &s = script("s");
  s.on_check = [&] { s.check_ready = (fd.revents & Y_IO_IN) != 0; };
  ytest::LogRecorder warnings(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING);
  int pending_during_dispatch = -1;
  unsigned short revents_after = 0;
  s.on_dispatch = [&] {
    std::thread other([&] { pending_during_dispatch = y_main_pending(); });
    // Joined inside the dispatch, so the other thread's call falls wholly within this iteration
    // and any poll it made would be over before revents is read again.
    other.join();
    revents_after = fd.revents;
  };
  add(s);
  EXPECT_TRUE(y_main_iteration(FALSE));
  EXPECT_EQ(pending_during_dispatch, FALSE);
  EXPECT_EQ(revents_after, Y_IO_IN);
  EXPECT_EQ(warnings.messages(),
            std::vector<std::string>{
                "y_main_iterate(): main loop already active in another thread"});

  warnings.clear();
  events_.clear();
  s.on_dispatch = nullptr;
  int pending_between = -1;
  // The same call from the same kind of thread, now with no iteration under way. The byte is still
  // unread, so the source prepares and checks as ready, and its dispatch is left to a later
  // iteration.
  std::thread other([&] { pending_between = y_main_pending(); });
  other.join();
  EXPECT_EQ(pending_between, TRUE);
  EXPECT_TRUE(warnings.messages().empty());
  EXPECT_EQ(events_, (Events{"s:prepare", "s:check"}));
  close(ends[0]);
  close(ends[1]);
}

// ---- checks ---------------------------------------------------------------

TEST_F(MainLoop, ArgumentChecks) {
  // Three copies, each lacking one required function. destroy is not among them: it may be null,
  // as it is in numbered_funcs.
  YSourceFuncs no_prepare = script_funcs;
  no_prepare.prepare = nullptr;
  YSourceFuncs no_check = script_funcs;
  no_check.check = nullptr;
  YSourceFuncs no_dispatch = script_funcs;
  no_dispatch.dispatch = nullptr;
  struct Case {
    const char *function;
    const char *expression;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"y_source_add", "funcs != NULL",
       [] { EXPECT_EQ(y_source_add(0, FALSE, nullptr, nullptr, nullptr, nullptr), 0u); }},
      {"y_source_add", "funcs->prepare != NULL",
       [&] { EXPECT_EQ(y_source_add(0, FALSE, &no_prepare, nullptr, nullptr, nullptr), 0u); }},
      {"y_source_add", "funcs->check != NULL",
       [&] { EXPECT_EQ(y_source_add(0, FALSE, &no_check, nullptr, nullptr, nullptr), 0u); }},
      {"y_source_add", "funcs->dispatch != NULL",
       [&] { EXPECT_EQ(y_source_add(0, FALSE, &no_dispatch, nullptr, nullptr, nullptr), 0u); }},
      {"y_source_remove", "tag > 0", [] { EXPECT_FALSE(y_source_remove(0)); }},
      {"y_source_remove_by_funcs_user_data", "funcs != NULL",
       [] { EXPECT_FALSE(y_source_remove_by_funcs_user_data(nullptr, nullptr)); }},
      {"y_main_run", "loop != NULL", [] { y_main_run(nullptr); }},
      {"y_main_quit", "loop != NULL", [] { y_main_quit(nullptr); }},
      {"y_main_is_running", "loop != NULL",
       [] { EXPECT_FALSE(y_main_is_running(nullptr)); }},
      {"y_main_destroy", "loop != NULL", [] { y_main_destroy(nullptr); }},
      {"y_get_current_time", "result != NULL", [] { y_get_current_time(nullptr); }},
      {"y_main_add_poll", "fd != NULL", [] { y_main_add_poll(nullptr, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expression);
    ytest::LogRecorder library;
    c.call();
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymain", c.function, c.expression));
  }
  // Nothing was added: the first source gets the first id, and nothing is
  // polled but the wake-up pipe.
  Script &s = script("s");
  // Ids are counted for the whole process and never reused, so this holds only where no source was
  // added before this test.
  EXPECT_EQ(add(s), 1u);
  y_main_set_poll_func(recording_poll);
  y_main_iteration(FALSE);
  EXPECT_EQ(poll_calls_.back().fds.size(), 1u);
}

// Leaves the process no descriptor to spare.
void use_up_descriptors() {
  // Sixteen leaves room for the standard descriptors and a few more. The loop then opens files
  // until it is refused, and keeps them open so that pipe(2) is refused as well.
  rlimit limit{16, 16};
  setrlimit(RLIMIT_NOFILE, &limit);
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
}

// The limit is lowered only in the child that EXPECT_DEATH starts. The pipe is made by the first
// iteration that needs it, so that child must not begin with one made earlier in the process.
TEST(MainLoopDeathTest, WakeUpPipeThatCannotBeCreatedIsFatal) {
  EXPECT_DEATH(
      {
        use_up_descriptors();
        y_main_iteration(FALSE);
      },
      ytest::containing("Yarvo-ERROR **: Cannot create pipe main loop wake-up: "
                        "Too many open files\n"));
}

}  // namespace
