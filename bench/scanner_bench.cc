// Scanner throughput over a generated 10 MB of C-like text (preprocessor
// lines, which the default settings read as line comments, block comments,
// keywords, identifiers, integers in decimal, octal and hex, floats, both
// string kinds with escapes, operators), read from memory and from a file
// descriptor, against a scanner that flex generates for the same token
// classes (where flex is installed) and a plain byte-scanning loop over the
// same buffer, the limit any scanner that looks at every byte can reach.
// Items are the library scanner's tokens in every run, so items per second
// compare.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"

#if SCANNER_BENCH_FLEX
extern "C" {
struct ScannerPeer;
ScannerPeer *scanner_peer_new(char *text, std::size_t size);
int scanner_peer_next(ScannerPeer *peer, YTokenData *value);
void scanner_peer_destroy(ScannerPeer *peer);
}
#endif

namespace {

constexpr std::size_t kTextSize = 10u << 20;
// The symbols of the library scanner, with the values 1, 2, ... in this
// order; the flex scanner has a rule for each, in the same order.
const char *const kKeywords[] = {
    "int",    "char",  "unsigned", "long",   "double", "static",
    "const",  "return", "if",      "else",   "while",  "for",
    "struct", "void",  "sizeof",   "break"};

class CText {
 public:
  std::string generate() {
    text_.reserve(kTextSize + 1024);
    while (text_.size() < kTextSize) top_level();
    return std::move(text_);
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % n); }
  void put(std::initializer_list<std::string> pieces) {
    for (const std::string &piece : pieces) text_ += piece;
  }
  const char *keyword(int first, int n) { return kKeywords[first + pick(n)]; }
  const char *type() { return keyword(0, 5); }
  // Two letters or more, sometimes with an underscore and digits; now and
  // then one letter, which the scanner reads as a character of its own.
  std::string name() {
    if (pick(12) == 0) return std::string(1, static_cast<char>('i' + pick(4)));
    std::string w;
    for (int n = 2 + pick(8); n > 0; --n) w += static_cast<char>('a' + pick(26));
    if (pick(4) == 0) {
      w += '_';
      w += std::to_string(pick(100));
    }
    return w;
  }
  std::string integer() {
    switch (pick(4)) {
      case 0: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", pick(0x10000));
        return hex;
      }
      case 1: {
        char octal[16];
        std::snprintf(octal, sizeof octal, "0%o", pick(01000));
        return octal;
      }
      default:
        return std::to_string(pick(2) == 0 ? pick(10) : pick(1000000));
    }
  }
  std::string real() {
    // Picked in a fixed order: argument order is the compiler's.
    const int kind = pick(5), a = pick(1000), b = pick(1000), e = pick(30);
    char real[32];
    switch (kind) {
      case 0:
        std::snprintf(real, sizeof real, ".%d", a % 100);
        break;
      case 1:
        std::snprintf(real, sizeof real, "%d.%de-%d", a % 10, b, e % 20);
        break;
      case 2:
        std::snprintf(real, sizeof real, "%dE%d", 1 + a % 9, e);
        break;
      default:
        std::snprintf(real, sizeof real, "%d.%d", a, b);
        break;
    }
    return real;
  }
  std::string value() {
    switch (pick(4)) {
      case 0: return real();
      case 1: return name();
      default: return integer();
    }
  }
  std::string format_string() {
    static const char *const kPieces[] = {"%d", "\\n", "\\t", "\\\"", "\\101",
                                          "\\\\", " ", "%s: "};
    std::string s = "\"";
    for (int n = 1 + pick(4); n > 0; --n) {
      s += name();
      s += kPieces[pick(8)];
    }
    return s + "\"";
  }
  void statement() {
    switch (pick(9)) {
      case 0:
        put({"  ", type(), " ", name(), " = ", value(), ";\n"});
        break;
      case 1:
        put({"  ", name(), " = ", name(), " + ", value(), " * ", name(), ";\n"});
        break;
      case 2:
        put({"  if (", name(), " > ", integer(), " && ", name(), " != 0) ",
             keyword(7, 1), " ", name(), ";\n"});
        break;
      case 3:
        put({"  printf(", format_string(), ", ", name(), ");\n"});
        break;
      case 4:
        put({"  ", name(), " = '", pick(2) == 0 ? "\\n" : name(), "';\n"});
        break;
      case 5:
        put({"  ", name(), "->", name(), "[", integer(), "] = ", real(), ";\n"});
        break;
      case 6:
        put({"  /* ", name(), " ", name(), " */\n"});
        break;
      case 7:
        put({"  for (", name(), " = 0; ", name(), " < sizeof(", name(), "); ++",
             name(), ") ", name(), "(&", name(), ");\n"});
        break;
      default:
        put({"  ", keyword(7, 1), " ", name(), " / ", value(), ";\n"});
        break;
    }
  }
  void top_level() {
    switch (pick(6)) {
      case 0:
        put({"#include <", name(), ".h>\n"});
        break;
      case 1:
        put({"#define ", name(), " ", integer(), "\n"});
        break;
      case 2:
        put({"/* ", name(), " ", name(), "\n * ", name(), " ", name(), ".\n */\n"});
        break;
      default:
        put({keyword(5, 2), " ", type(), " ", name(), "(", type(), " ", name(),
             ", ", keyword(12, 1), " ", name(), " *", name(), ")\n{\n"});
        for (int n = 3 + pick(8); n > 0; --n) statement();
        put({"}\n\n"});
        break;
    }
  }

  std::mt19937 random_{12};
  std::string text_;
};

const std::string &c_text() {
  static const std::string text = CText().generate();
  return text;
}

// The text in an unlinked temporary file, for descriptor input.
int c_text_file() {
  static const int fd = [] {
    char path[] = "/tmp/scanner-bench-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) std::abort();
    unlink(path);
    const std::string &text = c_text();
    if (write(file, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
      std::abort();
    return file;
  }();
  return fd;
}

YScanner *new_c_scanner() {
  YScanner *scanner = y_scanner_new(nullptr);
  std::uintptr_t value = 0;
  for (const char *keyword : kKeywords)
    y_scanner_scope_add_symbol(scanner, 0, keyword,
                               reinterpret_cast<void *>(++value));
  return scanner;
}

void input_c_text(YScanner *scanner) {
  const std::string &text = c_text();
  y_scanner_input_text(scanner, text.data(),
                       static_cast<unsigned int>(text.size()));
}

// Needs an input set beforehand. The end token stops the loop and is not counted.
std::size_t scan_to_end(YScanner *scanner) {
  std::size_t tokens = 0;
  while (y_scanner_get_next_token(scanner) != Y_TOKEN_EOF) ++tokens;
  return tokens;
}

// A token as both scanners give it: the kind and the value it uses.
struct Token {
  YTokenKind kind;
  std::string text;
  std::uint64_t bits = 0;
  bool operator==(const Token &) const = default;
};

Token token_of(YTokenKind kind, const YTokenData &value) {
  Token token{kind, {}};
  if (kind == Y_TOKEN_STRING || kind == Y_TOKEN_IDENTIFIER)
    token.text = value.as_text;
  else if (kind == Y_TOKEN_INT || kind == Y_TOKEN_FLOAT || kind == Y_TOKEN_SYMBOL)
    std::memcpy(&token.bits, &value, sizeof token.bits);
  return token;
}

std::vector<Token> library_tokens() {
  YScanner *scanner = new_c_scanner();
  input_c_text(scanner);
  std::vector<Token> tokens;
  while (y_scanner_get_next_token(scanner) != Y_TOKEN_EOF)
    tokens.push_back(token_of(scanner->token, scanner->value));
  y_scanner_destroy(scanner);
  return tokens;
}

std::size_t library_token_count() {
  static const std::size_t count = library_tokens().size();
  return count;
}

#if SCANNER_BENCH_FLEX
// The text with the two NUL bytes that flex needs behind a buffer it scans
// in place.
std::string &flex_text() {
  static std::string text = c_text() + std::string(2, '\0');
  return text;
}

std::size_t flex_scan(std::vector<Token> *tokens) {
  std::string &text = flex_text();
  ScannerPeer *peer = scanner_peer_new(text.data(), text.size() - 2);
  std::size_t count = 0;
  YTokenData value;
  for (int kind; (kind = scanner_peer_next(peer, &value)) != Y_TOKEN_EOF; ++count)
    if (tokens != nullptr) tokens->push_back(token_of(kind, value));
  scanner_peer_destroy(peer);
  return count;
}

// The flex scanner is a fair peer only if it reads the same tokens.
bool flex_reads_the_same_tokens() {
  static const bool same = [] {
    std::vector<Token> tokens;
    flex_scan(&tokens);
    return tokens == library_tokens() &&
           std::memcmp(flex_text().data(), c_text().data(), c_text().size()) == 0;
  }();
  return same;
}
#endif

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

enum class Source { kMemory, kDescriptor, kFlex, kByteLoop };

void BM_Scanner_Tokens(benchmark::State &state, Source source) {
  const std::string &text = c_text();
  const int fd = source == Source::kDescriptor ? c_text_file() : -1;
  const std::size_t tokens = library_token_count();
#if SCANNER_BENCH_FLEX
  if (source == Source::kFlex && !flex_reads_the_same_tokens()) {
    state.SkipWithError("the flex scanner reads other tokens");
    return;
  }
#endif
  YScanner *scanner = new_c_scanner();
  for (auto _ : state) {
    std::size_t n = 0;
    switch (source) {
      case Source::kMemory:
        input_c_text(scanner);
        n = scan_to_end(scanner);
        break;
      case Source::kDescriptor:
        lseek(fd, 0, SEEK_SET);
        y_scanner_input_file(scanner, fd);
        n = scan_to_end(scanner);
        break;
      case Source::kFlex:
#if SCANNER_BENCH_FLEX
        n = flex_scan(nullptr);
#endif
        break;
      case Source::kByteLoop:
        n = byte_loop(text);
        break;
    }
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
#if SCANNER_BENCH_FLEX
BENCHMARK_CAPTURE(BM_Scanner_Tokens, flex, Source::kFlex)
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_Scanner_Tokens, byte_loop, Source::kByteLoop)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
