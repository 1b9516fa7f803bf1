/*
 * Exercises the channel layer in four settings: over real descriptors, over a fake kind that only
 * records calls, as watches run by the main loop, and with bad arguments. The callbacks handed to
 * the library are plain functions, so they report through the global events pointer, which the
 * fixture aims at the running test's own list. A test compares that list with the exact sequence
 * it expects, so the order of callbacks, notifications and releases is checked along with their
 * number. Watch ids and descriptors are registered with the fixture, which undoes them after the
 * test body has ended.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ylockcount.hh"
#include "tests/support/ypollgate.hh"
#include "tests/support/ytest.hh"

namespace {

using Events = std::vector<std::string>;

// Captureless callbacks have no way to reach the fixture, so they append here. It is valid only
// between SetUp and TearDown.
Events *events = nullptr;

class Channels : public testing::Test {
 protected:
  void SetUp() override {
    // watch_called and watch_notified check ytest::locks_held(), which relies on this counting.
    ytest::enable_threads_counting_locks();
    events = &events_;
  }
  // Sources go first, while their descriptors are still open and events is still set: removing a
  // watch can run callbacks that append to the list. The poll function is reset because the
  // replacements write through polled, which points at a vector local to one test.
  void TearDown() override {
    for (unsigned int id : watches_) y_source_remove(id);
    y_main_set_poll_func(nullptr);
    for (int fd : fds_) close(fd);
    events = nullptr;
  }

  // A pipe whose ends the fixture closes; end[0] reads, end[1] writes.
  std::vector<int> pipe_ends(int flags = 0) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, flags), 0);
    fds_.push_back(ends[0]);
    fds_.push_back(ends[1]);
    return {ends[0], ends[1]};
  }
  // An unlinked temporary file, open for reading and writing.
  int temp_file() {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
    // After the unlink the file lives on only through its descriptor.
    char path[] = "/tmp/yiochannel-test-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    unlink(path);
    fds_.push_back(fd);
    return fd;
  }
  // Returns the id unchanged, so a test can wrap the call that adds the source and still use the
  // id.
  unsigned int keep(unsigned int watch) {
    watches_.push_back(watch);
    return watch;
  }

  std::vector<int> fds_;
  std::vector<unsigned int> watches_;
  Events events_;
};

// The buffer is sized for the request and cut to the count the channel reports. Asking for 8 bytes
// with 4 left gives a 4-character string. End of input must also come back as Y_IO_ERROR_NONE,
// with a count of 0, and gives "".
std::string read_text(YIOChannel *channel, unsigned int count) {
  std::string buf(count, '\0');
  unsigned int got = 0;
  EXPECT_EQ(y_io_channel_read(channel, buf.data(), count, &got), Y_IO_ERROR_NONE);
  buf.resize(got);
  return buf;
}

// ---- the file-descriptor channel -------------------------------------------

TEST_F(Channels, FileChannelReadsWritesAndSeeksByEveryType) {
  YIOChannel *channel = y_io_channel_unix_new(temp_file());
  unsigned int written = 0;
  EXPECT_EQ(y_io_channel_write(channel, "0123456789", 10, &written),
            Y_IO_ERROR_NONE);
  EXPECT_EQ(written, 10u);
  // The rows share one channel and depend on their order, since each starts where the previous
  // read stopped. The write leaves the position at 10. Row one seeks to 4 and reads "4", leaving
  // 5; row two moves 2 on to 7 and reads "7", leaving 8; row three goes to 10 - 3 = 7. A refused
  // seek shows in the next read: after "6" the position is 7, and the row with -100 still reads
  // "7".
  struct Case {
    int offset;
    int type;  // as the caller's integer: 0 is the current position
    YIOError error;
    unsigned int count;
    const char *then_read;  // "" at end of input
  };
  const Case cases[] = {
      {4, 1, Y_IO_ERROR_NONE, 1, "4"},
      {2, 0, Y_IO_ERROR_NONE, 1, "7"},
      {-3, 2, Y_IO_ERROR_NONE, 1, "7"},
      {-2, 0, Y_IO_ERROR_NONE, 1, "6"},
      {-100, 1, Y_IO_ERROR_INVAL, 1, "7"},    // before the start: not moved
      {1, 3, Y_IO_ERROR_UNKNOWN, 1, "8"},     // unknown type: not moved
      {-4, 2, Y_IO_ERROR_NONE, 8, "6789"},    // fewer bytes than asked
      {0, 0, Y_IO_ERROR_NONE, 8, ""},         // end of input
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.type));
    // A fresh recorder for each row keeps one row's warning out of the next row's comparison. Only
    // the unknown type may warn; the seek to before the start has to fail silently.
    ytest::LogRecorder warnings(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING);
    EXPECT_EQ(y_io_channel_seek(channel, c.offset, static_cast<YSeekType>(c.type)),
              c.error);
    EXPECT_EQ(warnings.messages(),
              c.type == 3 ? std::vector<std::string>{"y_io_unix_seek: unknown seek type"}
                          : std::vector<std::string>{});
    EXPECT_EQ(read_text(channel, c.count), c.then_read);
  }
  y_io_channel_unref(channel);
}

TEST_F(Channels, SystemCallFailuresMapToErrorsAndMoveNothing) {
  enum Op { kRead, kWrite, kSeek };
  struct Case {
    const char *what;
    Op op;
    // A factory rather than a number, so the descriptor is created and brought into its state only
    // when its row runs.
    std::function<int()> fd;
    unsigned int count;
    YIOError error;
  };
  // Fills the pipe until write fails. A non-blocking write may take only part of a block, which
  // still counts as progress, so the loop ends only when nothing more fits. The read end stays
  // open in fds_; without a reader the write would fail for a different reason than a full pipe.
  const auto full_pipe = [this] {
    const int end = pipe_ends(O_NONBLOCK)[1];
    static const char block[65536] = {};
    while (write(end, block, sizeof block) > 0) {
    }
    return end;
  };
  // An event counter transfers 8 bytes at a time and refuses smaller buffers with EINVAL, so a
  // 4-byte request is a simple way to provoke that error in both directions.
  const auto event_fd = [this] {
    const int fd = eventfd(0, EFD_NONBLOCK);
    fds_.push_back(fd);
    return fd;
  };
  const Case cases[] = {
      {"empty non-blocking pipe", kRead, [this] { return pipe_ends(O_NONBLOCK)[0]; },
       16, Y_IO_ERROR_AGAIN},
      {"full non-blocking pipe", kWrite, full_pipe, 16, Y_IO_ERROR_AGAIN},
      {"event counter, 4 bytes", kRead, event_fd, 4, Y_IO_ERROR_INVAL},
      {"event counter, 4 bytes", kWrite, event_fd, 4, Y_IO_ERROR_INVAL},
      {"no descriptor", kRead, [] { return -1; }, 16, Y_IO_ERROR_UNKNOWN},
      {"no descriptor", kWrite, [] { return -1; }, 16, Y_IO_ERROR_UNKNOWN},
      {"pipe", kSeek, [this] { return pipe_ends()[0]; }, 0, Y_IO_ERROR_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " op " + std::to_string(c.op));
    YIOChannel *channel = y_io_channel_unix_new(c.fd());
    char buf[16] = {};
    // Starts at a value no row expects, so the later check for 0 proves that the failing call
    // stored a count.
    unsigned int moved = 77;
    YIOError error = Y_IO_ERROR_NONE;
    switch (c.op) {
      case kRead:
        error = y_io_channel_read(channel, buf, c.count, &moved);
        break;
      case kWrite:
        error = y_io_channel_write(channel, buf, c.count, &moved);
        break;
      case kSeek:
        error = y_io_channel_seek(channel, 0, Y_SEEK_SET);
        // A seek reports no count; this only satisfies the check shared with the other two
        // operations.
        moved = 0;
        break;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(moved, 0u);
    y_io_channel_unref(channel);
  }
}

// F_GETFD changes nothing and fails on a number that is not an open descriptor, which makes it a
// plain probe.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Records the channel's release, then releases it as its kind does.
struct ReleaseSpy {
  // Must stay the first member: the hook gets only the channel and casts its funcs pointer back to
  // the spy. The channel points into the spy from then on, so the spy has to outlive it.
  YIOFuncs funcs;
  YIOFreeFunc kind_free;

  explicit ReleaseSpy(YIOChannel *channel)
      : funcs(*channel->funcs), kind_free(channel->funcs->io_free) {
    // Only this private copy is altered, so other channels of the kind keep their table. The
    // original function was saved in kind_free beforehand, and the hook ends by calling it.
    funcs.io_free = [](YIOChannel *released) {
      auto *spy = reinterpret_cast<ReleaseSpy *>(released->funcs);
      events->push_back("released");
      spy->kind_free(released);
    };
    channel->funcs = &funcs;
  }
};

TEST_F(Channels, CloseDoesNotReleaseAndReleaseDoesNotClose) {
  const int closed_fd = pipe_ends()[0];
  YIOChannel *closed = y_io_channel_unix_new(closed_fd);
  ReleaseSpy closed_spy(closed);
  y_io_channel_close(closed);
  EXPECT_FALSE(is_open(closed_fd));
  // Closing leaves the object whole: no release is recorded, the caller's reference remains, and
  // the channel still reports the number it was made with. Only the unref that follows releases
  // it.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(closed->ref_count, 1u);
  EXPECT_EQ(y_io_channel_unix_get_fd(closed), closed_fd);
  y_io_channel_unref(closed);
  EXPECT_EQ(events_, Events{"released"});

  const int kept_fd = pipe_ends()[0];
  YIOChannel *kept = y_io_channel_unix_new(kept_fd);
  ReleaseSpy kept_spy(kept);
  // This pair takes the count to 2 and back to 1, so the list must still hold just the release of
  // the first channel.
  y_io_channel_ref(kept);
  y_io_channel_unref(kept);
  EXPECT_EQ(events_.size(), 1u);
  y_io_channel_unref(kept);
  EXPECT_EQ(events_, (Events{"released", "released"}));
  EXPECT_TRUE(is_open(kept_fd));
}

// ---- the generic layer over another kind -----------------------------------

struct TestChannel {
  // Must stay the first member, because calls_of casts the channel pointer to the enclosing
  // struct.
  YIOChannel channel;
  Events calls;
};

Events &calls_of(YIOChannel *channel) {
  return reinterpret_cast<TestChannel *>(channel)->calls;
}

// Serves only as a recognisable address, which the fake watch entry compares with what it was
// given.
int never_called(YIOChannel *, YIOCondition, void *) { return FALSE; }
void no_notify(void *) {}

// A fake kind whose entries record their arguments and return values that differ from one another,
// such as AGAIN with a count of 1 for read and INVAL with 2 for write. A result lost or swapped by
// the generic layer would therefore show. The free entry only records, since the channel is a
// local of the test.
YIOFuncs test_funcs = {
    [](YIOChannel *channel, void *buf, unsigned int count, unsigned int *got) {
      calls_of(channel).push_back("read " + std::to_string(count));
      static_cast<char *>(buf)[0] = 'r';
      *got = 1;
      return Y_IO_ERROR_AGAIN;
    },
    [](YIOChannel *channel, const void *buf, unsigned int count,
       unsigned int *put) {
      calls_of(channel).push_back("write " +
                                  std::string(static_cast<const char *>(buf), count));
      *put = 2;
      return Y_IO_ERROR_INVAL;
    },
    [](YIOChannel *channel, int offset, YSeekType type) {
      calls_of(channel).push_back("seek " + std::to_string(offset) + " " +
                                  std::to_string(type));
      return Y_IO_ERROR_NONE;
    },
    [](YIOChannel *channel) { calls_of(channel).push_back("close"); },
    [](YIOChannel *channel, int priority, YIOCondition condition, YIOFunc func,
       void *user_data, YDestroyNotify notify) {
      // Pointers are compared rather than printed, to give fixed text: " ?" marks one that did not
      // arrive as passed. The data is expected to be the channel itself, so a test must pass that.
      calls_of(channel).push_back(
          "watch " + std::to_string(priority) + " " + std::to_string(condition) +
          (func == never_called ? " func" : " ?") +
          (user_data == channel ? " data" : " ?") +
          (notify == nullptr ? " -" : notify == no_notify ? " notify" : " ?"));
      return 42u;
    },
    [](YIOChannel *channel) { calls_of(channel).push_back("free"); },
};

TEST_F(Channels, GenericLayerHandsEveryCallToTheKind) {
  TestChannel test;
  // Values that y_io_channel_init has to replace, so the checks after it cannot pass by chance.
  test.channel.channel_flags = 0xff;
  test.channel.ref_count = 9;
  YIOChannel *channel = &test.channel;
  y_io_channel_init(channel);
  EXPECT_EQ(channel->channel_flags, 0u);
  EXPECT_EQ(channel->ref_count, 1u);
  channel->funcs = &test_funcs;

  char buf[4] = {};
  unsigned int count = 0;
  EXPECT_EQ(y_io_channel_read(channel, buf, 3, &count), Y_IO_ERROR_AGAIN);
  EXPECT_EQ(buf[0], 'r');
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(y_io_channel_write(channel, "ab", 2, &count), Y_IO_ERROR_INVAL);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(y_io_channel_seek(channel, -5, Y_SEEK_END), Y_IO_ERROR_NONE);
  y_io_channel_close(channel);
  // The short form carries neither priority nor notification. The kind must see priority 0 and a
  // null notify, recorded as "watch 0 4 func data -". The full form's Y_IO_IN | Y_IO_PRI arrives
  // as 1 + 2 = 3.
  EXPECT_EQ(y_io_add_watch(channel, Y_IO_OUT, never_called, channel), 42u);
  EXPECT_EQ(y_io_add_watch_full(channel, -7, Y_IO_IN | Y_IO_PRI, never_called,
                                channel, no_notify),
            42u);
  y_io_channel_ref(channel);
  y_io_channel_unref(channel);
  EXPECT_EQ(channel->ref_count, 1u);
  y_io_channel_unref(channel);
  EXPECT_EQ(test.calls, (Events{"read 3", "write ab", "seek -5 2", "close",
                                "watch 0 4 func data -",
                                "watch -7 3 func data notify", "free"}));
}

extern "C" YIOError ytest_seek_with_type_number(YIOChannel *channel, int offset,
                                               int type);

// A number no seek type has, beyond the enumeration's range, reaches the
// kind as 3, which no kind knows either.
TEST_F(Channels, GenericLayerHandsTheKindThreeForAnyOtherSeekType) {
  TestChannel test;
  YIOChannel *channel = &test.channel;
  y_io_channel_init(channel);
  channel->funcs = &test_funcs;
  // The values 0, 2 and 3 pass through unchanged, while 4, 7 and -1 each arrive as 3, giving four
  // "seek 1 3" entries in a row.
  for (int type : {0, 2, 3, 4, 7, -1})
    EXPECT_EQ(ytest_seek_with_type_number(channel, 1, type), Y_IO_ERROR_NONE);
  EXPECT_EQ(test.calls, (Events{"seek 1 0", "seek 1 2", "seek 1 3", "seek 1 3",
                                "seek 1 3", "seek 1 3"}));
}

// ---- watches ---------------------------------------------------------------

struct Watched {
  // With the default of 1 the callback returns TRUE once and FALSE on its second call, which ends
  // the watch. With 0 it ends on the first call.
  explicit Watched(YIOChannel *watched_channel, int calls_returning_true = 1)
      : channel(watched_channel), true_calls(calls_returning_true) {}

  YIOChannel *channel;
  int calls = 0;
  int true_calls;  // calls that return TRUE before one returns FALSE
  std::function<void()> on_call;
};

// Runs the test's hook before counting the call. With true_calls at 1, the first call compares 1
// <= 1 and keeps the watch, the second 2 <= 1 and drops it.
int watch_called(YIOChannel *channel, YIOCondition condition, void *data) {
  auto *watched = static_cast<Watched *>(data);
  EXPECT_EQ(channel, watched->channel);
  EXPECT_EQ(ytest::locks_held(), 0) << "the watch runs locked";
  events->push_back("condition " + std::to_string(condition));
  if (watched->on_call) watched->on_call();
  return ++watched->calls <= watched->true_calls;
}

void watch_notified(void *data) {
  auto *watched = static_cast<Watched *>(data);
  EXPECT_EQ(ytest::locks_held(), 0) << "the notification runs locked";
  // The watch still holds its channel reference.
  events->push_back("notify, references " +
                    std::to_string(watched->channel->ref_count));
}

// Has to point at a live vector before recording_poll or all_ready_poll is installed, as both
// write through it unchecked. They copy the records before filling in results, so the copy shows
// what the loop asked for.
std::vector<YPollFD> *polled = nullptr;
int recording_poll(YPollFD *fds, unsigned int nfds, int timeout) {
  polled->assign(fds, fds + nfds);
  // The cast relies on YPollFD having the same layout as the platform's pollfd.
  return poll(reinterpret_cast<pollfd *>(fds), nfds, timeout);
}

// Reports every condition on every descriptor, asked for or not.
int all_ready_poll(YPollFD *fds, unsigned int nfds, int) {
  polled->assign(fds, fds + nfds);
  for (unsigned int i = 0; i < nfds; ++i)
    fds[i].revents = Y_IO_IN | Y_IO_PRI | Y_IO_OUT;
  return static_cast<int>(nfds);
}

TEST_F(Channels, WatchGetsTheConditionsThatOccurredUntilItReturnsFalse) {
  struct Case {
    const char *what;
    bool on_read_end;
    YIOCondition condition;
    bool data;
    bool close_writer;
    const char *called;
  };
  // Each row asks for a condition and expects only what occurred: the write end asks for OUT and
  // IN but gets 4, which is OUT alone. On an empty pipe whose writer is gone, Linux poll reports a
  // hang-up rather than readable data, yet the watch is expected to be called with condition 1.
  const Case cases[] = {
      {"data to read", true, Y_IO_IN | Y_IO_PRI, true, false, "condition 1"},
      {"room to write", false, Y_IO_OUT | Y_IO_IN, false, false, "condition 4"},
      {"end of input", true, Y_IO_IN, false, true, "condition 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    std::vector<int> ends = pipe_ends();
    if (c.data) {
      ASSERT_EQ(write(ends[1], "x", 1), 1);
    }
    if (c.close_writer) {
      close(ends[1]);
      // pipe_ends lists the write end last, so this drops the one just closed. Otherwise TearDown
      // would close that number again, perhaps after it had been given to another descriptor.
      fds_.pop_back();
    }
    const int fd = c.on_read_end ? ends[0] : ends[1];
    Watched watched(y_io_channel_unix_new(fd));
    keep(y_io_add_watch_full(watched.channel, 0, c.condition, watch_called,
                             &watched, watch_notified));
    EXPECT_EQ(watched.channel->ref_count, 2u);
    // The callback reads nothing, so the condition still holds on the second iteration. That call
    // returns FALSE, after which the notification runs with the watch's reference still held, and
    // the count then falls from 2 to 1.
    EXPECT_TRUE(y_main_iteration(FALSE));
    EXPECT_TRUE(y_main_iteration(FALSE));
    EXPECT_EQ(events_, (Events{c.called, c.called, "notify, references 2"}));
    EXPECT_EQ(watched.channel->ref_count, 1u);
    if (c.close_writer) {
      EXPECT_EQ(read_text(watched.channel, 4), "");
    }
    // The descriptor is no longer polled: only the wake-up pipe is.
    std::vector<YPollFD> fds;
    polled = &fds;
    y_main_set_poll_func(recording_poll);
    EXPECT_FALSE(y_main_iteration(FALSE));
    y_main_set_poll_func(nullptr);
    EXPECT_EQ(fds.size(), 1u);
    EXPECT_NE(fds[0].fd, fd);
    y_io_channel_unref(watched.channel);
  }
}

TEST_F(Channels, WatchPollsAndRunsAtItsPriorityForWhatItAsked) {
  std::vector<int> ends = pipe_ends();
  // poll ignores a negative descriptor, so this record only marks a place. At priority -5 it must
  // come ahead of the watch at -3, which is why fds[0] is expected to be -1 and fds[1] the pipe.
  YPollFD before{-1, Y_IO_IN, 0};
  y_main_add_poll(&before, -5);
  Watched watched(y_io_channel_unix_new(ends[0]));
  keep(y_io_add_watch_full(watched.channel, -3, Y_IO_IN, watch_called, &watched,
                           nullptr));
  // Always ready, between the watch and the default priority: it runs only
  // if the watch's source is not at -3.
  int idle_calls = 0;
  keep(y_idle_add_full(
      -2,
      [](void *calls) -> int {
        ++*static_cast<int *>(calls);
        return TRUE;
      },
      &idle_calls, nullptr));
  std::vector<YPollFD> fds;
  polled = &fds;
  y_main_set_poll_func(all_ready_poll);
  EXPECT_TRUE(y_main_iteration(FALSE));
  // all_ready_poll reports three conditions, but the watch asked only for Y_IO_IN, so the others
  // must be masked out before the callback sees them.
  EXPECT_EQ(events_, Events{"condition 1"});
  EXPECT_EQ(idle_calls, 0);
  ASSERT_GE(fds.size(), 2u);
  EXPECT_EQ(fds[0].fd, -1);
  EXPECT_EQ(fds[1].fd, ends[0]);
  // The loop was given the address of a local, so the record has to be withdrawn before the test
  // returns.
  y_main_remove_poll(&before);
  y_io_channel_unref(watched.channel);
}

TEST_F(Channels, WatchKeepsItsChannelAfterTheLastUnrefUntilItGoes) {
  const int fd = pipe_ends()[0];
  Watched watched(y_io_channel_unix_new(fd));
  ReleaseSpy spy(watched.channel);
  const unsigned int watch = keep(y_io_add_watch_full(
      watched.channel, 0, Y_IO_IN, watch_called, &watched, watch_notified));
  // Gives up the test's own reference. The watch's reference keeps the object alive, which is what
  // makes reading ref_count below valid.
  y_io_channel_unref(watched.channel);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(watched.channel->ref_count, 1u);  // still there to read
  EXPECT_TRUE(y_source_remove(watch));
  // The notification must come first, while the watch's reference still counts as 1; dropping that
  // reference then releases the channel. The descriptor stays open throughout.
  EXPECT_EQ(events_, (Events{"notify, references 1", "released"}));
  EXPECT_TRUE(is_open(fd));
}

// Polls with the platform's poll and registers a descriptor meanwhile, as
// another thread adding a watch may.
YPollFD added_meanwhile{-1, Y_IO_IN, 0};
// Adding the record before polling means the loop's records no longer match the fds array it
// passed in by the time the results return.
int poll_while_a_record_is_added(YPollFD *fds, unsigned int nfds, int timeout) {
  y_main_add_poll(&added_meanwhile, 0);
  return poll(reinterpret_cast<pollfd *>(fds), nfds, timeout);
}

// The callback read everything; a poll whose records changed meanwhile
// must not hand the watch the readiness of the poll before, or a blocking
// read in it would wait for data that never comes (the pipe here does not
// block, so that the fault fails the test instead of hanging it).
TEST_F(Channels, WatchIsNotCalledAgainWhenTheRecordsChangeDuringThePoll) {
  std::vector<int> ends = pipe_ends(O_NONBLOCK);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  // Two TRUE results keep the watch alive past the first call, so a wrong second call could really
  // happen. It would find the pipe empty, and read_text would fail on the error as well as on the
  // text.
  Watched watched(y_io_channel_unix_new(ends[0]), 2);
  watched.on_call = [&] { EXPECT_EQ(read_text(watched.channel, 8), "x"); };
  keep(y_io_add_watch(watched.channel, Y_IO_IN, watch_called, &watched));
  EXPECT_TRUE(y_main_iteration(FALSE));
  y_main_set_poll_func(poll_while_a_record_is_added);
  EXPECT_FALSE(y_main_iteration(FALSE));
  y_main_set_poll_func(nullptr);
  y_main_remove_poll(&added_meanwhile);
  EXPECT_EQ(events_, Events{"condition 1"});
  y_io_channel_unref(watched.channel);
}

// ---- threads ---------------------------------------------------------------

TEST_F(Channels, WatchAddedFromAnotherThreadWakesTheWaitingLoop) {
  ytest::PollGate gate;
  YMainLoop *loop = y_main_new(FALSE);
  std::vector<int> ends = pipe_ends();
  ASSERT_EQ(write(ends[1], "hi", 2), 2);
  // No channel exists yet, and the adder thread fills it in. Zero TRUE results make the watch end
  // with its first call, so its notification is recorded too.
  Watched watched(nullptr, 0);
  std::string got;
  // Runs in the thread that is inside y_main_run, so reading the text and quitting both happen in
  // the loop's own thread.
  watched.on_call = [&] {
    got = read_text(watched.channel, 8);
    y_main_quit(loop);
  };
  // The channel has no lock, so its reference goes back to this thread.
  std::thread adder([&] {
    gate.wait_until_waiting();
    // Stored before the watch is added, because the loop's thread may run the callback at once and
    // compares the channel with this field.
    watched.channel = y_io_channel_unix_new(ends[0]);
    y_io_add_watch_full(watched.channel, 0, Y_IO_IN, watch_called, &watched,
                        watch_notified);
  });
  y_main_run(loop);
  // The join makes sure the adder has finished with the channel before this thread reads its count
  // and drops the last reference.
  adder.join();
  y_main_destroy(loop);
  EXPECT_FALSE(gate.timed_out());
  EXPECT_EQ(got, "hi");
  EXPECT_EQ(events_, (Events{"condition 1", "notify, references 2"}));
  EXPECT_EQ(watched.channel->ref_count, 1u);
  y_io_channel_unref(watched.channel);
}

// ---- checks ----------------------------------------------------------------

TEST_F(Channels, ArgumentChecks) {
  YIOChannel *channel = y_io_channel_unix_new(pipe_ends()[0]);
  char buf[1];
  unsigned int count = 77;
  struct Case {
    const char *function;
    const char *expression;
    std::function<void()> call;
  };
  // Each row names the function whose check must report the failure. The y_io_add_watch rows
  // expect y_io_add_watch_full, since the short form leaves checking to the full one.
  const Case cases[] = {
      {"y_io_channel_ref", "channel != NULL", [] { y_io_channel_ref(nullptr); }},
      {"y_io_channel_unref", "channel != NULL", [] { y_io_channel_unref(nullptr); }},
      {"y_io_channel_read", "channel != NULL",
       [&] { EXPECT_EQ(y_io_channel_read(nullptr, buf, 1, &count), 3); }},
      {"y_io_channel_read", "bytes_read != NULL",
       [&] { EXPECT_EQ(y_io_channel_read(channel, buf, 1, nullptr), 3); }},
      {"y_io_channel_write", "channel != NULL",
       [&] { EXPECT_EQ(y_io_channel_write(nullptr, buf, 1, &count), 3); }},
      {"y_io_channel_write", "bytes_written != NULL",
       [&] { EXPECT_EQ(y_io_channel_write(channel, buf, 1, nullptr), 3); }},
      {"y_io_channel_seek", "channel != NULL",
       [] { EXPECT_EQ(y_io_channel_seek(nullptr, 0, Y_SEEK_SET), 3); }},
      {"y_io_channel_close", "channel != NULL", [] { y_io_channel_close(nullptr); }},
      {"y_io_add_watch_full", "channel != NULL",
       [] {
         EXPECT_EQ(y_io_add_watch_full(nullptr, 0, Y_IO_IN, watch_called, nullptr,
                                       nullptr),
                   0u);
       }},
      {"y_io_add_watch_full", "channel != NULL",
       [] { EXPECT_EQ(y_io_add_watch(nullptr, Y_IO_IN, watch_called, nullptr), 0u); }},
      {"y_io_add_watch_full", "func != NULL",
       [&] { EXPECT_EQ(y_io_add_watch(channel, Y_IO_IN, nullptr, nullptr), 0u); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expression);
    ytest::LogRecorder library;
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(library, "yiochannel", c.function, c.expression));
  }
  // Nothing was read, written or watched.
  EXPECT_EQ(count, 77u);
  // A refused watch must not have taken a reference, and the idle iteration below confirms that no
  // source was left behind.
  EXPECT_EQ(channel->ref_count, 1u);
  EXPECT_FALSE(y_main_iteration(FALSE));
  y_io_channel_unref(channel);
}

}  // namespace
