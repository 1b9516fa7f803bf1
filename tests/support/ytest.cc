/*
 * Helpers that let tests observe what the library emits and choose how its node pools run.
 * FdCapture swaps a descriptor for a temporary file and reads it back, while LogRecorder gathers
 * log entries through a handler. OneCheckFailed then judges a recorder's entries with
 * is_check_message. The regex builders share one escaping step and differ only in their anchors.
 */
#include "tests/support/ytest.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "thread/ythread.h"

namespace ytest {

FdCapture::FdCapture(int fd) : fd_(fd) {
  // Output buffered before the capture must go to the old target, so the flush has to precede
  // dup2.
  std::fflush(nullptr);
  char path[] = "/tmp/ytest-capture-XXXXXX";
  file_fd_ = mkstemp(path);
  if (file_fd_ < 0) std::abort();
  // The open descriptor keeps the unlinked file usable, and its storage is released once the last
  // descriptor closes.
  unlink(path);
  saved_fd_ = dup(fd_);
  dup2(file_fd_, fd_);
}

FdCapture::~FdCapture() { finish(); }

std::string FdCapture::finish() {
  // A negative saved_fd_ marks a finished capture, so a later call, including the destructor's,
  // just returns the stored text.
  if (saved_fd_ < 0) return captured_;
  std::fflush(nullptr);
  dup2(saved_fd_, fd_);
  close(saved_fd_);
  saved_fd_ = -1;
  // Descriptors made by dup2 share one file offset, which the captured writes have moved forward,
  // so reading must first rewind.
  lseek(file_fd_, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(file_fd_, buffer, sizeof buffer)) > 0)
    captured_.append(buffer, static_cast<size_t>(n));
  close(file_fd_);
  file_fd_ = -1;
  return captured_;
}

LogRecorder::LogRecorder(const char *domain, YLogLevelFlags levels)
    : domain_(domain != nullptr ? domain : ""),
      has_domain_(domain != nullptr),
      id_(y_log_set_handler(domain, levels, record, this)) {}

LogRecorder::~LogRecorder() {
  // An empty domain_ could mean either null or "", so has_domain_ decides which one to pass for
  // removal.
  y_log_remove_handler(has_domain_ ? domain_.c_str() : nullptr, id_);
}

void LogRecorder::record(const char *domain, YLogLevelFlags level,
                         const char *message, void *self) {
  static_cast<LogRecorder *>(self)->entries_.push_back(
      {domain != nullptr, domain != nullptr ? domain : "", level,
       message != nullptr ? message : ""});
}

std::vector<std::string> LogRecorder::messages() const {
  std::vector<std::string> out;
  for (const LogEntry &entry : entries_) out.push_back(entry.message);
  return out;
}

bool is_check_message(const std::string &message, const std::string &module,
                      const std::string &function,
                      const std::string &expression) {
  const std::string head = "file " + module + ": line ";
  const std::string tail =
      " (" + function + "): assertion `" + expression + "' failed.";
  // Requires at least one character between head and tail, which also stops the two from
  // overlapping. With module a.c, function f and expression x, head is 15 characters and tail 27,
  // so a 44-character message leaves 2 for the line number, such as 12.
  if (message.size() <= head.size() + tail.size()) return false;
  if (message.compare(0, head.size(), head) != 0) return false;
  if (message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string line =
      message.substr(head.size(), message.size() - head.size() - tail.size());
  return line.find_first_not_of("0123456789") == std::string::npos;
}

testing::AssertionResult OneCheckFailed(const LogRecorder &recorder,
                                        const std::string &module,
                                        const std::string &function,
                                        const std::string &expression) {
  const auto &entries = recorder.entries();
  // The count is checked first because entries[0] below needs an entry to exist.
  if (entries.size() != 1)
    return testing::AssertionFailure()
           << "expected one check message, got " << entries.size()
           << (entries.empty() ? "" : ", first: " + entries[0].message);
  const LogEntry &entry = entries[0];
  // The level may carry flag bits too, so this tests the bit instead of comparing for equality.
  if ((entry.level & Y_LOG_LEVEL_CRITICAL) == 0)
    return testing::AssertionFailure()
           << "not at the critical level: " << entry.level;
  if (!is_check_message(entry.message, module, function, expression))
    return testing::AssertionFailure()
           << "unexpected message: " << entry.message;
  return testing::AssertionSuccess();
}

namespace {
std::string escape_regex(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

std::string exactly(const std::string &text) {
  // For example, a.b becomes ^a\.b$, where the dot matches only a dot.
  return "^" + escape_regex(text) + "$";
}

std::string ending(const std::string &text) { return escape_regex(text) + "$"; }

std::string containing(const std::string &text) { return escape_regex(text); }

void enable_threads() { y_thread_support_init(); }

void start_pools(PoolMode mode) {
  if (mode == PoolMode::kShared) return;
  // Must come before the allocations below, so that they run with thread support already on.
  enable_threads();
  y_list_free(y_list_prepend(y_list_alloc(), nullptr));
  y_slist_free(y_slist_prepend(y_slist_alloc(), nullptr));
  y_node_destroy(y_node_new(nullptr));
}

std::string pool_mode_name(const testing::TestParamInfo<PoolMode> &info) {
  return info.param == PoolMode::kShared ? "SharedPools" : "ThreadCaches";
}

}  // namespace ytest
