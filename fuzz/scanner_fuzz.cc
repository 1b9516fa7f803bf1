// The scanner on any settings and any text, read four ways: from memory,
// through a pipe, from a file, and from a file whose unread bytes are given
// back after every step (so that every step starts on an empty buffer). A
// program of reads, peeks, settings changes, symbol edits, reports and
// offset synchronisations runs on each; all four must give the same
// tokens, values, lines, positions and messages, a file's offset after a
// synchronisation must stand just after what the scanner consumed, every
// input must end in Y_TOKEN_EOF within one token per byte, and the symbol
// table must agree with a model. A number read alone must have the value
// of the platform's conversions.
//
// Input: three bytes of flags (a first byte like the defaults' asks for
// no template at all), a byte choosing each character set (usual, absent
// or from the input), the sets, the symbols, the scope, the padding, the
// program (NUL-terminated), and the rest as the text.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr unsigned int kFlags = 21;
constexpr size_t kLongestSet = 32;
constexpr unsigned int kMostSymbols = 8;
constexpr unsigned int kScopes = 3;
// Padding in front of the text carries its tokens across the scanner's
// 4000-byte reads.
constexpr unsigned int kMostPadding = 8200;
// The whole text goes into a pipe in one write.
constexpr size_t kLongestText = 60000;

// ---- settings -----------------------------------------------------------

// The flags fill one 32-bit word behind the four character sets.
constexpr size_t kFlagsOffset = offsetof(YScannerSettings, comment_pair) + sizeof(char *);

uint32_t flags_of(const YScannerSettings *s) {
  uint32_t flags;
  std::memcpy(&flags, reinterpret_cast<const char *>(s) + kFlagsOffset, sizeof flags);
  return flags;
}

void set_flags(YScannerSettings *s, uint32_t flags) {
  std::memcpy(reinterpret_cast<char *>(s) + kFlagsOffset, &flags, sizeof flags);
}

// ---- the program --------------------------------------------------------

struct Symbol {
  unsigned int scope;
  std::string name;
  void *value;
};

struct Program {
  YScannerSettings settings = {};
  bool defaults = false;  // no template: the scanner's own defaults
  std::string sets[4];  // storage of the sets taken from the input
  std::vector<Symbol> symbols;
  unsigned int scope = 0;
  std::string actions;
  std::string text;
};

// A usual set, none (NULL), or one from the input.
const char *take_set(yfuzz::Reader &in, unsigned int choice, std::string &storage,
                     const char *default_set) {
  switch (choice) {
    case 0:
      return default_set;
    case 1:
      return nullptr;
    default:
      storage = in.text().substr(0, kLongestSet);
      return storage.c_str();
  }
}

// Symbol values: small numbers, which symbol_as_token turns into kinds of
// every sort (end of input, characters, the built-in kinds, kinds whose
// value would read as text, kinds above Y_TOKEN_LAST), and NULL.
void *symbol_value(uint8_t byte) {
  const uintptr_t value = (byte & 0x80) ? 256 + (byte & 0x7f) / 4 : byte;
  return reinterpret_cast<void *>(value);
}

Program read_program(yfuzz::Reader &in) {
  Program p;
  YScannerSettings &s = p.settings;
  const uint8_t high = in.byte();
  const uint32_t flags = high | in.byte() << 8 | (in.byte() & 0x1f) << 16;
  p.defaults = (high & 0x9f) == 0x9e;
  const uint8_t choices = in.byte();
  s.skip_chars = take_set(in, choices & 3, p.sets[0], " \t\r\n");
  s.identifier_first_chars = take_set(in, choices >> 2 & 3, p.sets[1],
                                      "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  s.identifier_nth_chars =
      take_set(in, choices >> 4 & 3, p.sets[2],
               "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\xE0\xC0");
  s.comment_pair = take_set(in, choices >> 6, p.sets[3], "#\n");
  set_flags(&s, flags);
  const unsigned int count = in.below(kMostSymbols + 1);
  for (unsigned int i = 0; i < count; ++i) {
    Symbol symbol;
    symbol.scope = in.below(kScopes);
    symbol.value = symbol_value(in.byte());
    symbol.name = in.text().substr(0, kLongestSet);
    p.symbols.push_back(symbol);
  }
  p.scope = in.below(kScopes);
  const uint8_t padding = in.byte();
  const unsigned int pad_length = in.wide_below(kMostPadding + 1);
  p.actions = in.text();
  if (padding & 1) p.text.assign(pad_length, static_cast<char>(padding >> 1));
  p.text += in.bytes(kLongestText);
  if (p.text.size() > kLongestText) p.text.resize(kLongestText);
  return p;
}

// ---- symbol table model -------------------------------------------------

// ISO 8859-1 upper-case letters to lower case.
std::string folded(std::string name) {
  for (char &c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
      c = static_cast<char>(byte | 0x20);
  }
  return name;
}

// The names the scanner stores: folded when case did not matter at the
// time of adding.
struct SymbolModel {
  std::map<std::pair<unsigned int, std::string>, void *> entries;

  static std::string key(const std::string &name, const YScannerSettings *s) {
    return s->match_case ? name : folded(name);
  }
  const void *const *find(unsigned int scope, const std::string &name,
                          const YScannerSettings *s) const {
    const auto found = entries.find({scope, key(name, s)});
    return found == entries.end() ? nullptr : &found->second;
  }
  const void *const *find_current(unsigned int scope, const std::string &name,
                                  const YScannerSettings *s) const {
    const void *const *value = find(scope, name, s);
    if (value == nullptr && scope != 0 && s->fall_back_to_scope_0) value = find(0, name, s);
    return value;
  }
};

// ---- one run ------------------------------------------------------------

enum class Mode { kText, kPipe, kFile, kFileGivenBack };

struct Message {
  std::string text;
  int is_error;
  bool operator==(const Message &) const = default;
};

// A token slot as it can be compared between runs: the text of a kind
// that owns one, else the value's bytes.
struct Slot {
  YTokenKind kind;
  std::string text;
  uint64_t bits = 0;
  unsigned int line, position;
  bool operator==(const Slot &) const = default;
};

bool owns_text(YTokenKind kind) {
  return kind == Y_TOKEN_STRING || kind == Y_TOKEN_IDENTIFIER ||
         kind == Y_TOKEN_IDENTIFIER_NULL || kind == Y_TOKEN_COMMENT_LINE ||
         kind == Y_TOKEN_COMMENT_BLOCK;
}

// An empty slot keeps the line and position of its last token, which say
// nothing.
Slot slot_of(YTokenKind kind, const YTokenData &value, unsigned int line,
             unsigned int position) {
  if (kind == Y_TOKEN_NONE) return Slot{kind, {}, 0, 0, 0};
  Slot slot{kind, {}, 0, line, position};
  if (owns_text(kind))
    slot.text = value.as_text;
  else
    std::memcpy(&slot.bits, &value, sizeof slot.bits);
  return slot;
}

// A descriptor's end is read as a NUL byte, which counts one position
// more than running out of text does; so may the end of input read from a
// descriptor stand one position further on.
bool same_slot(const Slot &descriptor, const Slot &memory) {
  if (descriptor == memory) return true;
  Slot moved = memory;
  moved.position += 1;
  return memory.kind == Y_TOKEN_EOF && descriptor == moved;
}

// What one step of the program left behind.
struct Step {
  Slot current, next;
  unsigned int error_count;
  std::vector<Message> messages;
  bool matches(const Step &memory) const {
    return same_slot(current, memory.current) && same_slot(next, memory.next) &&
           error_count == memory.error_count && messages == memory.messages;
  }
};

struct Run {
  Run(const Program &program, Mode mode) : program(program), mode(mode) {}
  const Program &program;
  Mode mode;
  YScanner *scanner = nullptr;
  int fd = -1;
  SymbolModel symbols;
  std::vector<Message> messages;
  std::vector<Step> steps;
  std::vector<long> consumed;  // by the memory run, after each step
  const std::vector<long> *consumed_in_memory = nullptr;  // for the file run
};

void record_message(YScanner *scanner, const char *message, int is_error) {
  auto *run = static_cast<Run *>(scanner->user_data);
  run->messages.push_back({message, is_error});
}

// Bytes of the text the scanner has consumed, in the memory run.
long consumed_of(const Run &run) {
  const YScanner *s = run.scanner;
  return s->text == nullptr ? 0 : s->text - run.program.text.data();
}

int pipe_with(const std::string &text) {
  int ends[2];
  YFUZZ_CHECK(pipe(ends) == 0);
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  if (capacity >= 0 && static_cast<size_t>(capacity) < text.size())
    fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(text.size()));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(ends[1], text.data() + written, text.size() - written);
    YFUZZ_CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  close(ends[1]);
  return ends[0];
}

int file_with(const std::string &text) {
  const int fd = memfd_create("scanner-input", 0);
  YFUZZ_CHECK(fd >= 0);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    YFUZZ_CHECK(n > 0);
    written += static_cast<size_t>(n);
  }
  YFUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

void attach_input(Run &run) {
  const std::string &text = run.program.text;
  switch (run.mode) {
    case Mode::kText:
      if (text.empty()) {  // absent text is refused unless it is empty
        yfuzz::LogCounter log;
        y_scanner_input_text(run.scanner, nullptr, 5);
        YFUZZ_CHECK(log.one_check("text != NULL"));
        y_scanner_input_text(run.scanner, nullptr, 0);
      } else {
        y_scanner_input_text(run.scanner, text.data(), static_cast<unsigned int>(text.size()));
      }
      break;
    case Mode::kPipe:
      run.fd = pipe_with(text);
      y_scanner_input_file(run.scanner, run.fd);
      break;
    case Mode::kFile:
    case Mode::kFileGivenBack:
      run.fd = file_with(text);
      y_scanner_input_file(run.scanner, run.fd);
      break;
  }
}

// A freshly read identifier is no symbol of the current scope.
void check_identifier(const Run &run) {
  const YScanner *s = run.scanner;
  if ((s->token == Y_TOKEN_IDENTIFIER || s->token == Y_TOKEN_IDENTIFIER_NULL) &&
      s->settings->identifiers_as_symbols)
    YFUZZ_CHECK(run.symbols.find_current(s->scope_id, s->value.as_text, s->settings) == nullptr);
}

void read_token(Run &run, bool peek) {
  YScanner *s = run.scanner;
  if (peek) {
    const YTokenKind kind = y_scanner_peek_next_token(s);
    YFUZZ_CHECK(kind == s->next_token && kind != Y_TOKEN_NONE);
    YFUZZ_CHECK(y_scanner_peek_next_token(s) == kind);
    return;
  }
  const bool fresh = s->next_token == Y_TOKEN_NONE;
  const YTokenKind kind = y_scanner_get_next_token(s);
  YFUZZ_CHECK(kind == s->token && kind != Y_TOKEN_NONE && s->next_token == Y_TOKEN_NONE);
  if (fresh) check_identifier(run);
}

void flip_flag(Run &run, yfuzz::Reader &acts) {
  YScannerSettings *s = run.scanner->settings;
  set_flags(s, flags_of(s) ^ (1u << acts.below(kFlags)));
}

constexpr YTokenKind kExpected[] = {
    Y_TOKEN_NONE,   Y_TOKEN_EOF,       '=',           7,
    200,            Y_TOKEN_ERROR,     Y_TOKEN_CHAR,  Y_TOKEN_INT,
    Y_TOKEN_FLOAT,  Y_TOKEN_STRING,    Y_TOKEN_SYMBOL, Y_TOKEN_IDENTIFIER,
    Y_TOKEN_IDENTIFIER_NULL, Y_TOKEN_COMMENT_LINE, Y_TOKEN_LAST, 300,
    -5};

const char *kLong = "a word far too long for any description that the scanner composes";

// NULL, empty, short or long.
const char *any_text(yfuzz::Reader &acts) {
  switch (acts.below(4)) {
    case 0: return nullptr;
    case 1: return "";
    case 2: return "name";
    default: return kLong;
  }
}

// The message about the current token: delivered once, as an error or a
// warning, with the caller's message at its end, and within the bounds of
// its two descriptions.
void unexpected_token(Run &run, yfuzz::Reader &acts) {
  YScanner *s = run.scanner;
  const YTokenKind expected = kExpected[acts.below(sizeof kExpected / sizeof kExpected[0])];
  const char *identifier_spec = any_text(acts);
  const char *symbol_spec = any_text(acts);
  const char *symbol_name = any_text(acts);
  const char *message = any_text(acts);
  const int is_error = acts.byte() & 1;
  if (s->token == Y_TOKEN_NONE) return;  // no token yet: a fatal misuse
  const unsigned int errors = s->error_count;
  const size_t before = run.messages.size();
  yfuzz::LogCounter log;
  y_scanner_unexp_token(s, expected, identifier_spec, symbol_spec, symbol_name, message,
                        is_error);
  YFUZZ_CHECK(log.total() == 0);
  YFUZZ_CHECK(s->error_count == errors + (is_error ? 1 : 0));
  if (s->msg_handler == nullptr) return;
  YFUZZ_CHECK(run.messages.size() == before + 1);
  const Message &got = run.messages.back();
  YFUZZ_CHECK(got.is_error == is_error);
  const std::string tail = message != nullptr && *message != '\0' ? std::string(" - ") + message : "";
  YFUZZ_CHECK(got.text.size() <= std::strlen("unexpected , expected ") + 55 + 63 + tail.size());
  YFUZZ_CHECK(got.text.size() >= tail.size() &&
              got.text.compare(got.text.size() - tail.size(), tail.size(), tail) == 0);
}

void report(Run &run, yfuzz::Reader &acts) {
  YScanner *s = run.scanner;
  const char *text = any_text(acts);
  const std::string message = text != nullptr ? text : "(none)";
  const bool error = acts.byte() & 1;
  const unsigned int errors = s->error_count;
  const size_t before = run.messages.size();
  if (error)
    y_scanner_error(s, "%s", message.c_str());
  else
    y_scanner_warn(s, "%s", message.c_str());
  YFUZZ_CHECK(s->error_count == errors + (error ? 1 : 0));
  if (s->msg_handler == nullptr) return;
  YFUZZ_CHECK(run.messages.size() == before + 1);
  YFUZZ_CHECK(run.messages.back() == (Message{message, error ? TRUE : FALSE}));
}

// The file stands just after what the scanner consumed (the memory run
// tells how much); a pipe cannot move back and keeps its buffer.
void sync_offset(Run &run) {
  y_scanner_sync_file_offset(run.scanner);
  if (run.mode == Mode::kFile || run.mode == Mode::kFileGivenBack)
    YFUZZ_CHECK(lseek(run.fd, 0, SEEK_CUR) == (*run.consumed_in_memory)[run.steps.size()]);
}

// A symbol of the program, as written or with its ASCII letters' case
// changed, so that folding matters.
std::string symbol_name(const Program &p, yfuzz::Reader &acts, unsigned int *scope,
                        void **value) {
  const Symbol &symbol = p.symbols[acts.below(static_cast<unsigned int>(p.symbols.size()))];
  *scope = symbol.scope;
  *value = symbol.value;
  std::string name = symbol.name;
  if (acts.byte() & 1)
    for (char &c : name)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
  return name;
}

struct Visit {
  std::map<std::string, void *> seen;
  bool repeated = false;
};

void record_symbol(void *name, void *value, void *data) {
  auto *visit = static_cast<Visit *>(data);
  if (!visit->seen.emplace(static_cast<char *>(name), value).second) visit->repeated = true;
}

void check_scope(const Run &run, unsigned int scope) {
  Visit visit;
  y_scanner_scope_foreach_symbol(run.scanner, scope, record_symbol, &visit);
  std::map<std::string, void *> expected;
  for (const auto &[key, value] : run.symbols.entries)
    if (key.first == scope) expected.emplace(key.second, value);
  YFUZZ_CHECK(!visit.repeated && visit.seen == expected);
}

void edit_symbols(Run &run, yfuzz::Reader &acts) {
  YScanner *s = run.scanner;
  const unsigned int what = acts.below(5);
  if (what == 4) {
    check_scope(run, acts.below(kScopes));
    return;
  }
  if (run.program.symbols.empty()) return;
  unsigned int scope;
  void *value;
  const std::string name = symbol_name(run.program, acts, &scope, &value);
  SymbolModel &model = run.symbols;
  const std::string key = SymbolModel::key(name, s->settings);
  switch (what) {
    case 0:
      y_scanner_scope_add_symbol(s, scope, name.c_str(), value);
      model.entries[{scope, key}] = value;
      break;
    case 1:
      y_scanner_scope_remove_symbol(s, scope, name.c_str());
      model.entries.erase({scope, key});
      break;
    case 2:  // many at once, rehashed when thawed
      y_scanner_freeze_symbol_table(s);
      for (const Symbol &symbol : run.program.symbols) {
        y_scanner_scope_add_symbol(s, symbol.scope, symbol.name.c_str(), value);
        model.entries[{symbol.scope, SymbolModel::key(symbol.name, s->settings)}] = value;
      }
      y_scanner_thaw_symbol_table(s);
      break;
    default:
      break;
  }
  const void *const *in_scope = model.find(scope, name, s->settings);
  YFUZZ_CHECK(y_scanner_scope_lookup_symbol(s, scope, name.c_str()) ==
              (in_scope != nullptr ? *in_scope : nullptr));
  const void *const *current = model.find_current(s->scope_id, name, s->settings);
  YFUZZ_CHECK(y_scanner_lookup_symbol(s, name.c_str()) ==
              (current != nullptr ? *current : nullptr));
}

void check_accessors(Run &run, yfuzz::Reader &acts) {
  YScanner *s = run.scanner;
  YFUZZ_CHECK(y_scanner_cur_token(s) == s->token);
  YFUZZ_CHECK(y_scanner_cur_line(s) == s->line && y_scanner_cur_position(s) == s->position);
  YFUZZ_CHECK(y_scanner_eof(s) == (s->token == Y_TOKEN_EOF ? TRUE : FALSE));
  const YTokenData value = y_scanner_cur_value(s);
  YFUZZ_CHECK(std::memcmp(&value, &s->value, sizeof value) == 0);
  // Scopes and the handler change between the other steps too.
  switch (acts.below(3)) {
    case 0: {
      const unsigned int scope = acts.below(kScopes);
      const unsigned int previous = s->scope_id;
      YFUZZ_CHECK(y_scanner_set_scope(s, scope) == previous && s->scope_id == scope);
      break;
    }
    case 1:
      s->msg_handler = s->msg_handler == nullptr ? record_message : nullptr;
      break;
    default:
      break;
  }
}

void run_action(Run &run, yfuzz::Reader &acts) {
  const uint8_t action = acts.byte();
  switch (action % 16) {
    case 7:
    case 8:
      read_token(run, true);
      break;
    case 9:
      flip_flag(run, acts);
      break;
    case 10:
      unexpected_token(run, acts);
      break;
    case 11:
      report(run, acts);
      break;
    case 12:
      sync_offset(run);
      break;
    case 13:
      edit_symbols(run, acts);
      break;
    case 14:
      check_accessors(run, acts);
      break;
    default:
      read_token(run, false);
      break;
  }
}

Step step_of(Run &run) {
  const YScanner *s = run.scanner;
  Step step{slot_of(s->token, s->value, s->line, s->position),
            slot_of(s->next_token, s->next_value, s->next_line, s->next_position),
            s->error_count, std::move(run.messages)};
  run.messages.clear();
  return step;
}

bool input_left(const YScanner *s) { return s->text < s->text_end || s->input_fd >= 0; }

// Reads to the end: every token but the last consumes a byte at least, so
// the end comes within one token per byte, and stays. (A symbol whose value
// is 0 reads as the end too, with symbol_as_token; the input goes on.)
void read_to_end(Run &run) {
  YScanner *s = run.scanner;
  const size_t most = run.program.text.size() + 2;
  size_t reads = 0;
  while (y_scanner_get_next_token(s) != Y_TOKEN_EOF || input_left(s)) {
    YFUZZ_CHECK(++reads <= most);
    if (run.mode == Mode::kFileGivenBack) y_scanner_sync_file_offset(s);
  }
  YFUZZ_CHECK(y_scanner_eof(s) == TRUE);
  YFUZZ_CHECK(y_scanner_peek_next_token(s) == Y_TOKEN_EOF);
  YFUZZ_CHECK(y_scanner_get_next_token(s) == Y_TOKEN_EOF);
  YFUZZ_CHECK(y_scanner_get_next_token(s) == Y_TOKEN_EOF);
}

std::vector<Step> run_program(Run &run) {
  const Program &p = run.program;
  YScanner *s = y_scanner_new(p.defaults ? nullptr : &p.settings);
  run.scanner = s;
  s->user_data = &run;
  s->msg_handler = record_message;
  for (const Symbol &symbol : p.symbols) {
    y_scanner_scope_add_symbol(s, symbol.scope, symbol.name.c_str(), symbol.value);
    run.symbols.entries[{symbol.scope, SymbolModel::key(symbol.name, s->settings)}] =
        symbol.value;
  }
  y_scanner_set_scope(s, p.scope);
  attach_input(run);
  yfuzz::Reader acts(reinterpret_cast<const uint8_t *>(p.actions.data()), p.actions.size());
  while (!acts.empty()) {
    run_action(run, acts);
    if (run.mode == Mode::kText) run.consumed.push_back(consumed_of(run));
    if (run.mode == Mode::kFileGivenBack) sync_offset(run);
    run.steps.push_back(step_of(run));
  }
  read_to_end(run);
  run.steps.push_back(step_of(run));
  y_scanner_destroy(s);
  if (run.fd >= 0) close(run.fd);
  return std::move(run.steps);
}

void print_slot(const char *name, const Slot &slot) {
  std::fprintf(stderr, "  %s: kind %d text \"%s\" bits %#llx line %u position %u\n", name,
               slot.kind, slot.text.c_str(), static_cast<unsigned long long>(slot.bits),
               slot.line, slot.position);
}

// Says where a run parted from the memory run, before the report.
bool same_steps(const std::vector<Step> &got, const std::vector<Step> &expected) {
  for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
    if (got[i].matches(expected[i])) continue;
    std::fprintf(stderr, "step %zu differs; got, then expected:\n", i);
    for (const Step *step : {&got[i], &expected[i]}) {
      print_slot("current", step->current);
      print_slot("next", step->next);
      std::fprintf(stderr, "  errors %u, %zu messages\n", step->error_count,
                   step->messages.size());
    }
    return false;
  }
  return got.size() == expected.size();
}

// ---- numbers --------------------------------------------------------------

// A number literal from the first bytes of the text, in the characters of
// numbers: read alone with the default settings, one integer or float token
// has the value of the platform's conversion of its digits, or y_strtod's
// bit for bit.
void check_number(const std::string &text) {
  static const char kNumberChars[] = "0123456789012345.eE+-xXaf";
  std::string literal;
  for (size_t i = 0; i < text.size() && i < 40; ++i)
    literal += kNumberChars[static_cast<unsigned char>(text[i]) % (sizeof kNumberChars - 1)];
  YScanner *s = y_scanner_new(nullptr);
  y_scanner_input_text(s, literal.data(), static_cast<unsigned int>(literal.size()));
  const YTokenKind kind = y_scanner_get_next_token(s);
  const YTokenData value = s->value;
  const bool alone = y_scanner_get_next_token(s) == Y_TOKEN_EOF;
  y_scanner_destroy(s);
  if (!alone) return;
  if (kind == Y_TOKEN_FLOAT) {
    const double expected = y_strtod(literal.c_str(), nullptr);
    YFUZZ_CHECK(std::memcmp(&value.as_float, &expected, sizeof expected) == 0);
  } else if (kind == Y_TOKEN_INT) {
    const bool hex = literal.size() > 1 && (literal[1] == 'x' || literal[1] == 'X');
    const unsigned long expected =
        hex ? std::strtoul(literal.c_str() + 2, nullptr, 16)
            : std::strtoul(literal.c_str(), nullptr, literal[0] == '0' ? 8 : 10);
    YFUZZ_CHECK(value.as_number == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  const Program program = read_program(in);
  yfuzz::LogCounter log;

  Run in_memory{program, Mode::kText};
  const std::vector<Step> expected = run_program(in_memory);
  Run through_pipe{program, Mode::kPipe};
  YFUZZ_CHECK(same_steps(run_program(through_pipe), expected));
  for (Mode mode : {Mode::kFile, Mode::kFileGivenBack}) {
    Run from_file{program, mode};
    from_file.consumed_in_memory = &in_memory.consumed;
    YFUZZ_CHECK(same_steps(run_program(from_file), expected));
  }
  check_number(program.text);
  YFUZZ_CHECK(log.total() == 0);
  return 0;
}
