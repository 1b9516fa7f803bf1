// Random sequences of reads, writes, seeks, closes, references and watches
// on file-descriptor channels over two non-blocking pipes and a file,
// with main-loop iterations between them, checked against a model: the
// bytes each read returns, the errors (would block, end of input, a
// closed reader, an unseekable pipe, a bad position or seek type), the
// file's contents and position, the reference counts, and which watch
// callbacks each iteration calls, in what order, with which conditions,
// and the notification when a watch goes.
//
// Input: a stream of operations, each an opcode byte and its operands.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

// Takes any number as the seek type, as a C caller may pass it.
extern "C" YIOError yfuzz_channel_seek(YIOChannel *channel, int offset, int type);

namespace {

// Few enough bytes in a pipe that its write end is always writable.
constexpr size_t kMostInFlight = 16384;
constexpr unsigned int kLongestTransfer = 300;
// The file stays small; writes beyond this position are not tried.
constexpr long kLargestFilePosition = 1 << 16;
constexpr size_t kMostWatches = 16;

enum class Kind { kPipeRead, kPipeWrite, kFile };

struct Pipe {
  std::deque<char> in_flight;
  bool reader_open = true, writer_open = true;
};

struct File {
  std::string contents;
  long position = 0;
};

struct Channel {
  YIOChannel *channel;
  Kind kind;
  int pipe;  // for the pipe ends
  int fd;
  bool open = true;
  unsigned int ours = 1;  // references the run holds
  unsigned int watches = 0;
};

struct World;

struct Watch {
  World *world;
  unsigned int id;
  int channel;
  YIOCondition condition;
  unsigned int transfer;     // bytes each call reads or writes
  unsigned int calls_left;   // 0: the callback keeps the watch for good
  bool alive = true;
  unsigned int notified = 0;
};

struct World {
  Pipe pipes[2];
  File file;
  std::vector<Channel> channels;
  std::vector<std::unique_ptr<Watch>> watches;
  // The callbacks an iteration is to call, in order, with their conditions.
  std::vector<std::pair<Watch *, YIOCondition>> expected_calls;
  size_t calls_made = 0;
};

bool is_alive(const Channel &c) { return c.ours + c.watches > 0; }

void check_references(const World &w) {
  for (const Channel &c : w.channels)
    if (is_alive(c)) YFUZZ_CHECK(c.channel->ref_count == c.ours + c.watches);
}

// ---- transfers ----------------------------------------------------------

void read_from(World &w, Channel &c, unsigned int count) {
  std::vector<char> buffer(count + 1);
  unsigned int got = 12345;
  const YIOError error = y_io_channel_read(c.channel, buffer.data(), count, &got);
  if (c.kind == Kind::kPipeWrite) {  // the wrong end of a pipe
    YFUZZ_CHECK(error == Y_IO_ERROR_UNKNOWN && got == 0);
    return;
  }
  if (c.kind == Kind::kFile) {
    File &f = w.file;
    const long left = std::max(0L, static_cast<long>(f.contents.size()) - f.position);
    const unsigned int n = static_cast<unsigned int>(std::min<long>(count, left));
    YFUZZ_CHECK(error == Y_IO_ERROR_NONE && got == n);
    YFUZZ_CHECK(std::memcmp(buffer.data(), f.contents.data() + (n ? f.position : 0), n) == 0);
    f.position += n;
    return;
  }
  Pipe &p = w.pipes[c.pipe];
  if (p.in_flight.empty() && count > 0) {
    // Nothing yet: it would block, or it is the end once the writer closed.
    YFUZZ_CHECK(error == (p.writer_open ? Y_IO_ERROR_AGAIN : Y_IO_ERROR_NONE) && got == 0);
    return;
  }
  const unsigned int n = static_cast<unsigned int>(std::min<size_t>(count, p.in_flight.size()));
  YFUZZ_CHECK(error == Y_IO_ERROR_NONE && got == n);
  YFUZZ_CHECK(std::equal(p.in_flight.begin(), p.in_flight.begin() + n, buffer.begin()));
  p.in_flight.erase(p.in_flight.begin(), p.in_flight.begin() + n);
}

void write_to(World &w, Channel &c, const std::string &bytes) {
  unsigned int put = 12345;
  const auto count = static_cast<unsigned int>(bytes.size());
  if (c.kind == Kind::kFile && w.file.position > kLargestFilePosition) return;
  if (c.kind == Kind::kPipeWrite && w.pipes[c.pipe].in_flight.size() + count > kMostInFlight)
    return;
  const YIOError error = y_io_channel_write(c.channel, bytes.data(), count, &put);
  if (c.kind == Kind::kPipeRead) {
    YFUZZ_CHECK(error == Y_IO_ERROR_UNKNOWN && put == 0);
    return;
  }
  if (c.kind == Kind::kFile) {
    File &f = w.file;
    YFUZZ_CHECK(error == Y_IO_ERROR_NONE && put == count);
    // Writing past the end fills the gap with zeros; writing nothing does
    // not lengthen the file.
    if (count == 0) return;
    const size_t end = static_cast<size_t>(f.position) + count;
    if (f.contents.size() < end) f.contents.resize(end, '\0');
    f.contents.replace(static_cast<size_t>(f.position), count, bytes);
    f.position += count;
    return;
  }
  Pipe &p = w.pipes[c.pipe];
  if (!p.reader_open && count > 0) {  // the broken pipe is an error
    YFUZZ_CHECK(error == Y_IO_ERROR_UNKNOWN && put == 0);
    return;
  }
  YFUZZ_CHECK(error == Y_IO_ERROR_NONE && put == count);
  p.in_flight.insert(p.in_flight.end(), bytes.begin(), bytes.end());
}

// Types 0 to 2 name an origin; 3 and beyond, and negative numbers, none.
void seek(World &w, Channel &c, int offset, int type, yfuzz::LogCounter &log) {
  const YIOError error = yfuzz_channel_seek(c.channel, offset, type);
  if (type < 0 || type > 2) {
    YFUZZ_CHECK(error == Y_IO_ERROR_UNKNOWN);
    YFUZZ_CHECK(log.total() == 1 && log.count(Y_LOG_LEVEL_WARNING) == 1);
    log.clear();
    return;
  }
  if (c.kind != Kind::kFile) {  // a pipe has no position
    YFUZZ_CHECK(error == Y_IO_ERROR_UNKNOWN);
    return;
  }
  File &f = w.file;
  const long base = type == Y_SEEK_CUR ? f.position
                    : type == Y_SEEK_SET ? 0
                                         : static_cast<long>(f.contents.size());
  const long target = base + offset;
  if (target < 0) {
    YFUZZ_CHECK(error == Y_IO_ERROR_INVAL);
    return;
  }
  YFUZZ_CHECK(error == Y_IO_ERROR_NONE);
  f.position = target;
}

// ---- watches ------------------------------------------------------------

// The conditions a watch meets now, of those it asked for: a pipe's read
// end with bytes, a write end always (its pipe never fills), a file always.
// The end of input (a closed writer) and the error of a closed reader are
// reported as every condition asked for.
YIOCondition ready_conditions(const World &w, const Watch &watch) {
  const Channel &c = w.channels[watch.channel];
  constexpr YIOCondition kEvery = Y_IO_IN | Y_IO_PRI | Y_IO_OUT;
  YIOCondition now = 0;
  switch (c.kind) {
    case Kind::kPipeRead: {
      const Pipe &p = w.pipes[c.pipe];
      if (!p.writer_open)
        now = kEvery;
      else if (!p.in_flight.empty())
        now = Y_IO_IN;
      break;
    }
    case Kind::kPipeWrite:
      now = w.pipes[c.pipe].reader_open ? Y_IO_OUT : kEvery;
      break;
    case Kind::kFile:
      now = Y_IO_IN | Y_IO_OUT;
      break;
  }
  return now & watch.condition;
}

void watch_gone(World &w, Watch &watch) {
  watch.alive = false;
  w.channels[watch.channel].watches -= 1;
}

int on_ready(YIOChannel *channel, YIOCondition condition, void *data) {
  auto *watch = static_cast<Watch *>(data);
  World &w = *watch->world;
  YFUZZ_CHECK(watch->alive && w.calls_made < w.expected_calls.size());
  const auto &[expected, expected_condition] = w.expected_calls[w.calls_made++];
  YFUZZ_CHECK(expected == watch && condition == expected_condition);
  Channel &c = w.channels[watch->channel];
  YFUZZ_CHECK(channel == c.channel);
  if (c.kind == Kind::kPipeWrite)
    write_to(w, c, std::string(watch->transfer, 'w'));
  else
    read_from(w, c, watch->transfer);
  if (watch->calls_left == 0) return TRUE;
  if (--watch->calls_left > 0) return TRUE;
  watch_gone(w, *watch);
  return FALSE;
}

void on_gone(void *data) {
  auto *watch = static_cast<Watch *>(data);
  YFUZZ_CHECK(!watch->alive);
  watch->notified += 1;
}

// One iteration without blocking: every watch that is ready, in the order
// the watches were added (all have one priority).
void iterate(World &w) {
  w.expected_calls.clear();
  w.calls_made = 0;
  for (const auto &watch : w.watches) {
    if (!watch->alive) continue;
    const YIOCondition now = ready_conditions(w, *watch);
    if (now != 0) w.expected_calls.emplace_back(watch.get(), now);
  }
  const int dispatched = y_main_iteration(FALSE);
  YFUZZ_CHECK(w.calls_made == w.expected_calls.size());
  YFUZZ_CHECK(dispatched == (w.expected_calls.empty() ? FALSE : TRUE));
  for (const auto &[watch, condition] : w.expected_calls)
    YFUZZ_CHECK(watch->notified == (watch->alive ? 0u : 1u));
}

void add_watch(yfuzz::Reader &in, World &w, int index) {
  Channel &c = w.channels[index];
  size_t live = 0;
  for (const auto &watch : w.watches) live += watch->alive;
  if (!c.open || live >= kMostWatches) return;
  static constexpr YIOCondition kRead[] = {Y_IO_IN, Y_IO_IN | Y_IO_PRI, Y_IO_PRI};
  static constexpr YIOCondition kWrite[] = {Y_IO_OUT, Y_IO_OUT | Y_IO_PRI};
  static constexpr YIOCondition kFile[] = {Y_IO_IN, Y_IO_OUT, Y_IO_IN | Y_IO_OUT};
  YIOCondition condition;
  switch (c.kind) {
    case Kind::kPipeRead: condition = kRead[in.below(3)]; break;
    case Kind::kPipeWrite: condition = kWrite[in.below(2)]; break;
    default: condition = kFile[in.below(3)]; break;
  }
  auto watch = std::make_unique<Watch>();
  watch->world = &w;
  watch->channel = index;
  watch->condition = condition;
  watch->transfer = in.below(64);
  watch->calls_left = in.below(4);
  watch->id = y_io_add_watch_full(c.channel, 0, condition, on_ready, watch.get(), on_gone);
  YFUZZ_CHECK(watch->id > 0);
  c.watches += 1;
  w.watches.push_back(std::move(watch));
}

void remove_watch(World &w, Watch &watch) {
  if (!watch.alive) {
    YFUZZ_CHECK(y_source_remove(watch.id) == FALSE);
    return;
  }
  watch_gone(w, watch);
  YFUZZ_CHECK(y_source_remove(watch.id) == TRUE);
  YFUZZ_CHECK(watch.notified == 1);
}

// Its watches go with the descriptor, so that no watch polls a number the
// system may hand out again (and the last of them may free the channel).
void close_channel(World &w, Channel &c) {
  y_io_channel_close(c.channel);
  for (const auto &watch : w.watches)
    if (watch->alive && &w.channels[watch->channel] == &c) remove_watch(w, *watch);
  c.open = false;
  if (c.kind == Kind::kPipeRead) w.pipes[c.pipe].reader_open = false;
  if (c.kind == Kind::kPipeWrite) w.pipes[c.pipe].writer_open = false;
}

// ---- the run ------------------------------------------------------------

void missing_arguments(yfuzz::Reader &in, yfuzz::LogCounter &log) {
  unsigned int moved;
  char byte = 0;
  YIOChannel *channel = y_io_channel_unix_new(-1);
  switch (in.below(5)) {
    case 0:
      YFUZZ_CHECK(y_io_channel_read(nullptr, &byte, 1, &moved) == Y_IO_ERROR_UNKNOWN);
      YFUZZ_CHECK(log.one_check("channel != NULL"));
      break;
    case 1:
      YFUZZ_CHECK(y_io_channel_write(channel, &byte, 1, nullptr) == Y_IO_ERROR_UNKNOWN);
      YFUZZ_CHECK(log.one_check("bytes_written != NULL"));
      break;
    case 2:
      YFUZZ_CHECK(y_io_channel_seek(nullptr, 0, Y_SEEK_SET) == Y_IO_ERROR_UNKNOWN);
      YFUZZ_CHECK(log.one_check("channel != NULL"));
      break;
    case 3:
      YFUZZ_CHECK(y_io_add_watch(nullptr, Y_IO_IN, on_ready, nullptr) == 0);
      YFUZZ_CHECK(log.one_check("channel != NULL"));
      break;
    default:
      YFUZZ_CHECK(y_io_add_watch(channel, Y_IO_IN, nullptr, nullptr) == 0);
      YFUZZ_CHECK(log.one_check("func != NULL"));
      break;
  }
  log.clear();
  YFUZZ_CHECK(channel->ref_count == 1);
  y_io_channel_unref(channel);
}

int any_offset(yfuzz::Reader &in) {
  switch (in.below(4)) {
    case 0: return INT_MIN;
    case 1: return INT_MAX;
    default: return static_cast<int>(in.wide_below(600)) - 300;
  }
}

void run_operation(yfuzz::Reader &in, World &w) {
  yfuzz::LogCounter log;
  const uint8_t op = in.byte();
  const int index = static_cast<int>(in.below(static_cast<unsigned int>(w.channels.size())));
  Channel &c = w.channels[index];
  // Only references change on a channel once closed or released.
  const bool usable = c.open && is_alive(c);
  switch (op % 10) {
    case 0:
    case 1:
      if (usable) read_from(w, c, in.below(kLongestTransfer));
      break;
    case 2:
    case 3:
      if (usable) write_to(w, c, in.bytes(in.below(kLongestTransfer)));
      break;
    case 4: {
      const int offset = any_offset(in);
      const int type = static_cast<int>(in.below(8)) - 2;
      if (usable) seek(w, c, offset, type, log);
      break;
    }
    case 5:
      if (usable) add_watch(in, w, index);
      break;
    case 6:
      if (!w.watches.empty())
        remove_watch(w, *w.watches[in.below(static_cast<unsigned int>(w.watches.size()))]);
      break;
    case 7:
      iterate(w);
      break;
    case 8:  // a reference more or less; the last one frees the channel
      if (!is_alive(c)) break;
      if ((op & 0x80) || c.ours == 0) {
        y_io_channel_ref(c.channel);
        c.ours += 1;
      } else {
        y_io_channel_unref(c.channel);
        c.ours -= 1;
      }
      break;
    default:
      if (op & 0x80) {
        missing_arguments(in, log);
      } else if (usable) {
        YFUZZ_CHECK(y_io_channel_unix_get_fd(c.channel) == c.fd);
        close_channel(w, c);
      }
      break;
  }
  YFUZZ_CHECK(log.total() == 0);
  check_references(w);
}

void open_world(World &w) {
  for (int p = 0; p < 2; ++p) {
    int ends[2];
    YFUZZ_CHECK(pipe2(ends, O_NONBLOCK) == 0);
    w.channels.push_back({y_io_channel_unix_new(ends[0]), Kind::kPipeRead, p, ends[0]});
    w.channels.push_back({y_io_channel_unix_new(ends[1]), Kind::kPipeWrite, p, ends[1]});
  }
  const int fd = memfd_create("channel-file", 0);
  YFUZZ_CHECK(fd >= 0);
  w.channels.push_back({y_io_channel_unix_new(fd), Kind::kFile, -1, fd});
}

// Every watch goes, every descriptor is closed, and the last references
// free the channels.
void close_world(World &w) {
  for (const auto &watch : w.watches)
    if (watch->alive) remove_watch(w, *watch);
  for (const auto &watch : w.watches) YFUZZ_CHECK(watch->notified == 1);
  check_references(w);
  for (Channel &c : w.channels) {
    if (c.open && is_alive(c))
      close_channel(w, c);
    else if (c.open)
      close(c.fd);  // released without a close, which leaves it open
    while (c.ours > 0) {
      y_io_channel_unref(c.channel);
      c.ours -= 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Writing to a pipe whose reader closed is an error to report, not the
  // end of the process.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  World w;
  open_world(w);
  while (!in.empty()) run_operation(in, w);
  close_world(w);
  return 0;
}
