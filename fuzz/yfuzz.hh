// Shared pieces of the fuzz targets: reading typed values from the input,
// stopping with a report when an oracle disagrees, and counting what the
// library logs, so that targets can tell an expected check from a stray one.
#ifndef YARVO_FUZZ_YFUZZ_HH
#define YARVO_FUZZ_YFUZZ_HH

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/yarvo.h"

namespace yfuzz {

// Hands out the input byte by byte; reads past the end give zeros, so every
// input, however short, is a complete program.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  size_t left() const { return size_; }
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint64_t word() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  unsigned int below(unsigned int bound) { return bound == 0 ? 0 : byte() % bound; }
  // As below(), from two bytes, for bounds past 256.
  unsigned int wide_below(unsigned int bound) {
    const unsigned int value = static_cast<unsigned int>(byte()) << 8 | byte();
    return bound == 0 ? 0 : value % bound;
  }
  // Up to n bytes as they come, NUL bytes included.
  std::string bytes(size_t n) {
    std::string out;
    while (n-- > 0 && !empty()) out += static_cast<char>(byte());
    return out;
  }
  // The bytes up to the next NUL (consumed) or the end of the input.
  std::string text() {
    std::string out;
    while (!empty()) {
      const char c = static_cast<char>(byte());
      if (c == '\0') break;
      out += c;
    }
    return out;
  }

 private:
  const uint8_t *data_;
  size_t size_;
};

// Ends the run as a crash that libFuzzer records, with the reason on stderr.
[[noreturn]] inline void fail(const char *file, int line, const char *what) {
  std::fprintf(stderr, "%s:%d: oracle disagrees: %s\n", file, line, what);
  __builtin_trap();
}

#define YFUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::yfuzz::fail(__FILE__, __LINE__, #condition))

// Records every message of the library's domain below the error level
// (which stays fatal, hence a finding), instead of printing it.
class LogCounter {
 public:
  LogCounter() {
    id_ = y_log_set_handler(Y_LOG_DOMAIN_YARVO,
                            Y_LOG_LEVEL_CRITICAL | Y_LOG_LEVEL_WARNING |
                                Y_LOG_LEVEL_MESSAGE | Y_LOG_LEVEL_INFO |
                                Y_LOG_LEVEL_DEBUG,
                            record, this);
  }
  ~LogCounter() { y_log_remove_handler(Y_LOG_DOMAIN_YARVO, id_); }
  LogCounter(const LogCounter &) = delete;
  LogCounter &operator=(const LogCounter &) = delete;

  size_t count(YLogLevelFlags level) const {
    size_t n = 0;
    for (const Entry &entry : entries_)
      if (entry.level & level) ++n;
    return n;
  }
  size_t total() const { return entries_.size(); }
  // True when exactly one message arrived, a failed argument check whose
  // expression is the one given.
  bool one_check(const std::string &expression) const {
    return entries_.size() == 1 &&
           (entries_[0].level & Y_LOG_LEVEL_CRITICAL) != 0 &&
           entries_[0].message.find("assertion `" + expression + "' failed.") !=
               std::string::npos;
  }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    YLogLevelFlags level;
    std::string message;
  };
  static void record(const char *, YLogLevelFlags level, const char *message,
                     void *self) {
    static_cast<LogCounter *>(self)->entries_.push_back({level, message});
  }

  unsigned int id_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace yfuzz

#endif  // YARVO_FUZZ_YFUZZ_HH
