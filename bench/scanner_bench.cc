// Scanner throughput over a generated 10 MB configuration-like text
// (identifiers, keywords, numbers, strings, comments), read from memory and
// from a file descriptor, against a plain byte-scanning loop over the same
// buffer, the limit any scanner that looks at every byte can reach. Items
// are the scanner's tokens in every run, so items per second compare.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include "core/yarvo.h"

namespace {

// 10 MiB, or 10,485,760 bytes. Generation stops at the first piece that reaches this size, so the
// text runs a few bytes over it.
constexpr std::size_t kTextSize = 10u << 20;
const char *const kKeywords[] = {"section", "true", "false", "include"};

// The fixed seed and plain modulo draws give the same text on every run. A braced list evaluates
// its elements left to right, so the draws inside each put() happen in written order.
std::string generate_text() {
  std::mt19937 random(12);
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  std::string text;
  // The longest piece is 51 bytes, so the slack spares the last append a reallocation.
  text.reserve(kTextSize + 256);
  const auto put = [&](std::initializer_list<std::string> pieces) {
    for (const std::string &piece : pieces) text += piece;
  };
  const auto word = [&] {
    std::string w;
    // pick(8) is drawn once and gives 0 to 7, hence 3 to 10 letters.
    for (int n = 3 + pick(8); n > 0; --n) w += static_cast<char>('a' + pick(26));
    // About one word in three gets a numeric suffix, which makes 13 characters the longest word.
    if (pick(3) == 0) {
      w += '_';
      w += std::to_string(pick(100));
    }
    return w;
  };
  const auto number = [&](int below) { return std::to_string(pick(below)); };
  while (text.size() < kTextSize) {
    switch (pick(8)) {
      case 0:
        put({"# ", word(), " ", word(), " ", word(), "\n"});
        break;
      case 1:
        put({"section \"", word(), " ", word(), "\" {\n"});
        break;
      case 2:
        put({"/* ", word(), " ", word(), " */\n"});
        break;
      case 3:
        put({"  ", word(), " = ", number(1000000), ";\n"});
        break;
      case 4:
        put({"  ", word(), " = ", number(1000), ".", number(1000), ";\n"});
        break;
      case 5:
        // The digits are decimal but also valid hexadecimal: 4095 becomes 0x4095.
        put({"  ", word(), " = 0x", number(0xFFFF), ";\n"});
        break;
      case 6:
        // Index 1 or 2 picks true or false; section comes from the block openers above.
        put({"  ", word(), " = ", kKeywords[1 + pick(2)], ";\n"});
        break;
      default:
        // The closing brace is drawn independently of the openers, so braces need not balance; the
        // text is for tokenizing, not parsing.
        put({"  ", word(), " = '", word(), " ", word(), "';\n}\n"});
        break;
    }
  }
  return text;
}

const std::string &config_text() {
  static const std::string text = generate_text();
  return text;
}

// The text in an unlinked temporary file, for descriptor input.
int config_file() {
  // Every caller shares this one descriptor and its offset, which the write leaves at the end of
  // the file, so a reader has to rewind first.
  static const int fd = [] {
    char path[] = "/tmp/scanner-bench-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) std::abort();
    unlink(path);
    const std::string &text = config_text();
    // A short write aborts as well as a failed one, since both inputs must hold the same bytes.
    if (write(file, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
      std::abort();
    return file;
  }();
  return fd;
}

// Each keyword is a symbol in scope 0 with its own string as value; the cast only drops const to
// fit the parameter. The caller destroys the scanner.
YScanner *new_config_scanner() {
  YScanner *scanner = y_scanner_new(nullptr);
  for (const char *keyword : kKeywords)
    y_scanner_scope_add_symbol(scanner, 0, keyword, const_cast<char *>(keyword));
  return scanner;
}

// Needs an input set beforehand. The end token stops the loop and is not counted.
std::size_t scan_to_end(YScanner *scanner) {
  std::size_t tokens = 0;
  while (y_scanner_get_next_token(scanner) != Y_TOKEN_EOF) ++tokens;
  return tokens;
}

// A separate scan, done once, supplies the item count even for the byte loop, which produces no
// tokens of its own.
std::size_t scanner_tokens() {
  static const std::size_t tokens = [] {
    YScanner *scanner = new_config_scanner();
    const std::string &text = config_text();
    y_scanner_input_text(scanner, text.data(),
                         static_cast<unsigned int>(text.size()));
    const std::size_t n = scan_to_end(scanner);
    y_scanner_destroy(scanner);
    return n;
  }();
  return tokens;
}

// Counts the starts of runs of non-blank bytes: one table look-up and a
// compare per byte.
std::size_t byte_loop(const std::string &text) {
  static const std::array<bool, 256> blank = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\r', '\n'}) table[c] = true;
    return table;
  }();
  std::size_t starts = 0;
  // Starts true so that a run at the very first byte counts: "ab  c" gives 2.
  bool after_blank = true;
  // Unsigned, so that bytes above 127 index the table at 128 to 255 instead of below zero.
  for (const unsigned char c : text) {
    const bool is_blank = blank[c];
    starts += after_blank && !is_blank;
    after_blank = is_blank;
  }
  return starts;
}

enum class Source { kMemory, kDescriptor, kByteLoop };

void BM_Scanner_Tokens(benchmark::State &state, Source source) {
  const std::string &text = config_text();
  const int fd = source == Source::kDescriptor ? config_file() : -1;
  // Taken before the timed loop, so that the first call's extra scan stays out of the measurement.
  const std::size_t tokens = scanner_tokens();
  YScanner *scanner = new_config_scanner();
  for (auto _ : state) {
    std::size_t n = 0;
    switch (source) {
      case Source::kMemory:
        y_scanner_input_text(scanner, text.data(),
                             static_cast<unsigned int>(text.size()));
        n = scan_to_end(scanner);
        break;
      case Source::kDescriptor:
        // The offset is at the end after the initial write and after each full scan; without the
        // rewind the scanner would find no input.
        lseek(fd, 0, SEEK_SET);
        y_scanner_input_file(scanner, fd);
        n = scan_to_end(scanner);
        break;
      case Source::kByteLoop:
        n = byte_loop(text);
        break;
    }
    // Keeps the compiler from dropping work whose result is otherwise unused.
    benchmark::DoNotOptimize(n);
  }
  y_scanner_destroy(scanner);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tokens));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Scanner_Tokens, yarvo_memory, Source::kMemory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scanner_Tokens, yarvo_descriptor, Source::kDescriptor)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scanner_Tokens, byte_loop, Source::kByteLoop)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
