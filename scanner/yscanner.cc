// The lexical scanner: settings, a scoped symbol table over a hash table,
// descriptor and text input, the token reader and its diagnostics. It keeps
// no state of its own beyond the read-only default settings and takes no lock.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/yarvo.h"
#include "core/ycheck.hh"
#include "core/ystrhash.hh"

namespace {

constexpr char kModuleName[] = "yscanner";

// Descriptor input is read in blocks of kReadSize into a buffer one byte
// larger.
constexpr unsigned int kReadSize = 4000;
constexpr unsigned int kBufferSize = kReadSize + 1;

// The room of a token's text before it needs a block of its own.
constexpr int kLocalTextSize = 128;

// Longest descriptions in y_scanner_unexp_token(), in characters.
constexpr int kTokenDescriptionLength = 55;
constexpr int kExpectedDescriptionLength = 63;

constexpr char kDefaultSkipChars[] = " \t\r\n";
constexpr char kDefaultIdentifierFirstChars[] =
    "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDefaultIdentifierNthChars[] =
    "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    // ISO 8859-1 letters: sharp s, lower case, then upper case.
    "\xDF\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA"
    "\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5\xF6"
    "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF\xC0\xC1\xC2\xC3"
    "\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD8\xD9\xDA\xDB\xDC"
    "\xDD\xDE";
static_assert(sizeof kDefaultIdentifierNthChars - 1 == 125);

constexpr YScannerSettings kDefaultSettings = {
    .skip_chars = kDefaultSkipChars,
    .identifier_first_chars = kDefaultIdentifierFirstChars,
    .identifier_nth_chars = kDefaultIdentifierNthChars,
    .comment_pair = "#\n",
    .match_case = 0,
    .drop_block_comments = 1,
    .drop_line_comments = 1,
    .read_block_comments = 1,
    .read_identifiers = 1,
    .read_one_char_identifiers = 0,
    .read_null_identifier = 0,
    .identifiers_as_symbols = 1,
    .read_binary = 0,
    .read_octal = 1,
    .read_float = 1,
    .read_hex = 1,
    .read_dollar_hex = 0,
    .read_single_quoted = 1,
    .read_double_quoted = 1,
    .radix_numbers_as_int = 1,
    .int_as_float = 0,
    .identifier_as_string = 0,
    .char_as_token = 1,
    .symbol_as_token = 0,
    .fall_back_to_scope_0 = 0,
};

// Membership of each byte in a set, for the default sets.
struct ByteTable {
  bool contains[256] = {};
  constexpr explicit ByteTable(const char *set) {
    for (; *set != '\0'; ++set) contains[static_cast<unsigned char>(*set)] = true;
  }
};
constexpr ByteTable kDefaultSkipTable(kDefaultSkipChars);
constexpr ByteTable kDefaultFirstTable(kDefaultIdentifierFirstChars);
constexpr ByteTable kDefaultNthTable(kDefaultIdentifierNthChars);

// A character set of the settings; NUL and an absent set match nothing.
// The default sets are this module's own constants, so a table answers for
// them; a caller's set is searched, as it may change between calls.
class CharSet {
 public:
  constexpr explicit CharSet(const char *set)
      : set_(set), table_(table_of(set)) {}
  // The same, when set is most likely the default usual_default, whose
  // table usual_table is.
  constexpr CharSet(const char *set, const char *usual_default,
                    const ByteTable &usual_table)
      : set_(set), table_(set == usual_default ? &usual_table : table_of(set)) {}
  constexpr bool contains(int ch) const {
    if (table_ != nullptr) return table_->contains[ch];
    return ch != 0 && set_ != nullptr &&
           std::strchr(set_, static_cast<char>(ch)) != nullptr;
  }
  // A table answers for the set; the defaults hold no line feed.
  constexpr bool is_default() const { return table_ != nullptr; }

 private:
  static constexpr const ByteTable *table_of(const char *set) {
    if (set == kDefaultIdentifierNthChars) return &kDefaultNthTable;
    if (set == kDefaultIdentifierFirstChars) return &kDefaultFirstTable;
    if (set == kDefaultSkipChars) return &kDefaultSkipTable;
    return nullptr;
  }

  const char *set_;
  const ByteTable *table_;
};

bool in_set(const char *set, int ch) { return CharSet(set).contains(ch); }

// The rule that a character read first begins, under the settings as they
// are now: the dispatch of the raw-token reader, and what tells the
// blank-skipping shortcut which skip characters it may drop unread.
enum class Rule : unsigned char {
  kIdentifier,
  kEnd,
  kDoubleQuoted,
  kDollarHex,
  kSingleQuoted,
  kLeadingDot,
  kSlash,  // a block comment when a star follows
  kZero,
  kDigit,
  kLineComment,
  kSingleChar,
};

// The rule of a character that no rule of its own takes.
constexpr Rule rule_of_other(const YScannerSettings *s, int ch) {
  if (s->comment_pair != nullptr &&
      ch == static_cast<unsigned char>(s->comment_pair[0]))
    return Rule::kLineComment;
  return Rule::kSingleChar;
}

// first is the set of identifier_first_chars.
constexpr Rule rule_of(const YScannerSettings *s, const CharSet &first,
                       int ch) {
  if (s->read_identifiers && first.contains(ch)) return Rule::kIdentifier;
  switch (ch) {
    case 0:
      return Rule::kEnd;
    case '"':
      if (s->read_double_quoted) return Rule::kDoubleQuoted;
      break;
    case '$':
      if (s->read_dollar_hex) return Rule::kDollarHex;
      break;
    case '\'':
      if (s->read_single_quoted) return Rule::kSingleQuoted;
      break;
    case '.':
      if (s->read_float) return Rule::kLeadingDot;
      break;
    case '/':
      if (s->read_block_comments) return Rule::kSlash;
      break;
    case '0':
      return Rule::kZero;
    case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9':
      return Rule::kDigit;
    default:
      break;
  }
  return rule_of_other(s, ch);
}

// The rule of every character under the default settings.
struct RuleTable {
  Rule of[256] = {};
  constexpr RuleTable() {
    const CharSet first(kDefaultSettings.identifier_first_chars);
    for (int ch = 0; ch < 256; ++ch)
      of[ch] = rule_of(&kDefaultSettings, first, ch);
  }
};
constexpr RuleTable kDefaultRules;

// TRUE when the table of the default settings gives the rules of s: all
// that rule_of() reads is as in the defaults, and the strings are this
// module's own, which never change.
bool has_default_rules(const YScannerSettings *s) {
  const YScannerSettings &d = kDefaultSettings;
  return s->identifier_first_chars == d.identifier_first_chars &&
         s->comment_pair == d.comment_pair &&
         s->read_identifiers == d.read_identifiers &&
         s->read_double_quoted == d.read_double_quoted &&
         s->read_dollar_hex == d.read_dollar_hex &&
         s->read_single_quoted == d.read_single_quoted &&
         s->read_float == d.read_float &&
         s->read_block_comments == d.read_block_comments;
}

// The character sets of a scanner's settings and the rules of first
// characters, resolved once per token (the sets other than the skip set
// where they are needed).
class TokenRules {
 public:
  explicit TokenRules(const YScannerSettings *s)
      : skip(s->skip_chars, kDefaultSkipChars, kDefaultSkipTable),
        settings_(s),
        table_(has_default_rules(s) ? &kDefaultRules : nullptr) {}

  CharSet first() const {
    return CharSet(settings_->identifier_first_chars,
                   kDefaultIdentifierFirstChars, kDefaultFirstTable);
  }
  static CharSet nth(const YScannerSettings *s) {
    return CharSet(s->identifier_nth_chars, kDefaultIdentifierNthChars,
                   kDefaultNthTable);
  }
  Rule rule(int ch) const {
    return table_ != nullptr ? table_->of[ch] : rule_of(settings_, first(), ch);
  }
  // TRUE when ch, read as a raw token, is a single character that step 3
  // drops. A slash that may open a block comment is left to the dispatch.
  bool drops_unread(int ch) const {
    return skip.contains(ch) && rule(ch) == Rule::kSingleChar;
  }

  const CharSet skip;

 private:
  const YScannerSettings *settings_;
  const RuleTable *table_;
};

// The kinds whose value is a text the scanner allocated.
bool owns_text(YTokenKind kind) {
  return kind == Y_TOKEN_STRING || kind == Y_TOKEN_IDENTIFIER ||
         kind == Y_TOKEN_IDENTIFIER_NULL || kind == Y_TOKEN_COMMENT_LINE ||
         kind == Y_TOKEN_COMMENT_BLOCK;
}

void release_token_text(YTokenKind kind, YTokenData *value) {
  if (owns_text(kind)) {
    y_free(value->as_text);
    value->as_text = nullptr;
  }
}

// The flags fill one 32-bit word behind the four character-set pointers,
// from its least significant bit; the bits above them read zero.
constexpr std::size_t kFlagWordOffset =
    offsetof(YScannerSettings, comment_pair) + sizeof(const char *);
constexpr std::uint32_t kFlagBits = (std::uint32_t{1} << 21) - 1;

// The whole template, so that no field is left behind; the flag word's
// unused bits, which a template on the stack may hold anything in, are
// cleared.
YScannerSettings *copy_settings(const YScannerSettings *from) {
  auto *to =
      static_cast<YScannerSettings *>(y_malloc0(sizeof(YScannerSettings)));
  *to = *from;
  char *const word_at = reinterpret_cast<char *>(to) + kFlagWordOffset;
  std::uint32_t word;
  std::memcpy(&word, word_at, sizeof word);
  word &= kFlagBits;
  std::memcpy(word_at, &word, sizeof word);
  return to;
}

// ---- symbol table -------------------------------------------------------

// Both key and value of its hash-table item. The hash of (scope_id,
// symbol) is computed once: the table asks for it on every lookup and
// every resize.
struct SymbolEntry {
  unsigned int scope_id;
  unsigned int hash;
  char *symbol;
  void *value;
};

// ISO 8859-1 upper-case letters to lower case; other bytes unchanged.
constexpr bool is_upper_latin1(unsigned int byte) {
  return (byte >= 'A' && byte <= 'Z') ||
         (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
}

struct FoldTable {
  unsigned char to[256] = {};
  constexpr FoldTable() {
    for (unsigned int byte = 0; byte < 256; ++byte)
      to[byte] = static_cast<unsigned char>(
          is_upper_latin1(byte) ? byte | 0x20 : byte);
  }
};
constexpr FoldTable kFold;

char fold_case(char c) {
  return static_cast<char>(kFold.to[static_cast<unsigned char>(c)]);
}

void fold_in_place(char *name) {
  for (; *name != '\0'; ++name) *name = fold_case(*name);
}

// The symbol hash: the string hash started from the scope id.
unsigned int hash_in_scope(unsigned int scope_id, const char *name) {
  unsigned int h = scope_id;
  for (; *name != '\0'; ++name) h = yarvo::internal::str_hash_step(h, *name);
  return h;
}

unsigned int symbol_hash(const void *v) {
  return static_cast<const SymbolEntry *>(v)->hash;
}

// Entries with different hashes differ; the names are compared only when
// the hashes agree.
int symbol_equal(const void *v1, const void *v2) {
  const auto *a = static_cast<const SymbolEntry *>(v1);
  const auto *b = static_cast<const SymbolEntry *>(v2);
  return a->hash == b->hash && a->scope_id == b->scope_id &&
         std::strcmp(a->symbol, b->symbol) == 0;
}

// What a lookup compares with: the caller's name, or a temporary copy,
// folded when case does not matter, with its hash in the scope made in the
// same pass. Short names are copied on the stack.
class LookupKey {
 public:
  // name has length bytes, and a NUL after them when terminated.
  LookupKey(unsigned int scope_id, const char *name, std::size_t length,
            bool fold, bool terminated) {
    key_.scope_id = scope_id;
    key_.value = nullptr;
    if (!fold && terminated) {
      key_.symbol = const_cast<char *>(name);
      key_.hash = hash_in_scope(scope_id, name);
      return;
    }
    char *copy = length < sizeof short_copy_
                     ? short_copy_
                     : (heap_copy_ = static_cast<char *>(y_malloc(length + 1)));
    unsigned int h = scope_id;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = fold ? fold_case(name[i]) : name[i];
      copy[i] = c;
      h = yarvo::internal::str_hash_step(h, c);
    }
    copy[length] = '\0';
    key_.symbol = copy;
    key_.hash = h;
  }
  ~LookupKey() {
    if (heap_copy_ != nullptr) y_free(heap_copy_);
  }
  LookupKey(const LookupKey &) = delete;
  LookupKey &operator=(const LookupKey &) = delete;

  unsigned int scope_id() const { return key_.scope_id; }
  unsigned int hash() const { return key_.hash; }
  // The same name in another scope.
  void move_to_scope(unsigned int scope_id) {
    key_.scope_id = scope_id;
    key_.hash = hash_in_scope(scope_id, key_.symbol);
  }
  SymbolEntry *find_in(YHashTable *table) {
    return static_cast<SymbolEntry *>(y_hash_table_lookup(table, &key_));
  }

 private:
  SymbolEntry key_;
  char short_copy_[64];
  char *heap_copy_ = nullptr;
};

SymbolEntry *find_symbol(YScanner *scanner, unsigned int scope_id,
                         const char *symbol) {
  LookupKey key(scope_id, symbol, std::strlen(symbol),
                !scanner->settings->match_case, true);
  return key.find_in(scanner->symbol_table);
}

// The entry of symbol (length bytes, a NUL after them when terminated) in
// the current scope, else in scope 0 when the settings ask for it.
SymbolEntry *find_symbol_in_current_scope(YScanner *scanner,
                                          const char *symbol,
                                          std::size_t length,
                                          bool terminated) {
  LookupKey key(scanner->scope_id, symbol, length,
                !scanner->settings->match_case, terminated);
  SymbolEntry *entry = key.find_in(scanner->symbol_table);
  if (entry == nullptr && key.scope_id() != 0 &&
      scanner->settings->fall_back_to_scope_0) {
    key.move_to_scope(0);
    entry = key.find_in(scanner->symbol_table);
  }
  return entry;
}

void free_symbol_entry(void *key, void *, void *) {
  auto *entry = static_cast<SymbolEntry *>(key);
  y_free(entry->symbol);
  y_free(entry);
}

struct ScopeVisit {
  unsigned int scope_id;
  YHashForeachFunc func;
  void *user_data;
};

void visit_symbol_in_scope(void *key, void *, void *user_data) {
  const auto *entry = static_cast<SymbolEntry *>(key);
  const auto *visit = static_cast<ScopeVisit *>(user_data);
  if (entry->scope_id == visit->scope_id)
    visit->func(entry->symbol, entry->value, visit->user_data);
}

// ---- character layer ----------------------------------------------------

void sync_file_offset(YScanner *scanner) {
  if (scanner->input_fd < 0 || scanner->text >= scanner->text_end) return;
  const off_t unread = scanner->text_end - scanner->text;
  if (lseek(scanner->input_fd, -unread, SEEK_CUR) >= 0) {
    scanner->text = nullptr;
    scanner->text_end = nullptr;
  } else {
    errno = 0;
  }
}

// Reads the descriptor's next block. At its end or on an error the
// descriptor is dropped (not closed) and FALSE returned.
[[gnu::cold]] bool fill_buffer(YScanner *scanner) {
  ssize_t count;
  do {
    count = read(scanner->input_fd, scanner->buffer, kReadSize);
  } while (count < 0 && (errno == EINTR || errno == EAGAIN));
  if (count <= 0) {
    scanner->input_fd = -1;
    return false;
  }
  scanner->text = scanner->buffer;
  scanner->text_end = scanner->buffer + count;
  return true;
}

bool has_buffered_text(const YScanner *scanner) {
  return scanner->text < scanner->text_end;
}

// A NUL byte ends the input for good: nothing behind it is ever read, and a
// descriptor is left standing just after it.
[[gnu::cold]] void end_input_at_nul(YScanner *scanner) {
  sync_file_offset(scanner);
  scanner->text_end = scanner->text;
  scanner->input_fd = -1;
}

// The two are called for every byte: inlined, with the block reads kept
// out of line.
[[gnu::always_inline]] inline int peek_char(YScanner *scanner) {
  if (!has_buffered_text(scanner) &&
      (scanner->input_fd < 0 || !fill_buffer(scanner)))
    return 0;
  return static_cast<unsigned char>(*scanner->text);
}

[[gnu::always_inline]] inline int get_char(YScanner *scanner,
                                                   unsigned int *line,
                                                   unsigned int *position) {
  if (!has_buffered_text(scanner) &&
      (scanner->input_fd < 0 || !fill_buffer(scanner)))
    return 0;
  const int ch = static_cast<unsigned char>(*scanner->text++);
  if (ch == 0) {
    end_input_at_nul(scanner);
  } else if (ch == '\n') {
    *position = 0;
    ++*line;
  } else {
    ++*position;
  }
  return ch;
}

// ---- raw tokens ---------------------------------------------------------

// The digit value of ch, or kNoDigit for a character that has none.
constexpr int kNoDigit = 36;
int digit_value(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  return kNoDigit;
}

enum class Unterminated { kNo, kString, kComment };

// The text of the token being read. It starts in room of its own on the
// stack and moves to the heap only when it outgrows it, growing there as
// a string buffer (y_string_append_c); the record lives with the token
// being read and only its text outlives it, so it needs no string record
// of its own. A text may also be borrowed from the input as it stands. A
// text that is never handed over (a number, the name of a symbol) thus
// costs no allocation, and one that is costs one block of its own size.
// The NUL is stored once the text is complete.
class TokenText {
 public:
  TokenText() = default;
  ~TokenText() { drop(); }
  TokenText(const TokenText &) = delete;
  TokenText &operator=(const TokenText &) = delete;

  bool held() const { return string_.text != nullptr; }
  void start() { string_ = {local_, 0, sizeof local_}; }
  // The n bytes at bytes, which stay unchanged while the token is read,
  // are the text; nothing may be appended to it.
  void borrow(const char *bytes, std::size_t n) {
    string_ = {const_cast<char *>(bytes), static_cast<int>(n), 0};
  }
  void append(int ch) {
    if (string_.len + 1 < string_.alloc) [[likely]]
      string_.text[string_.len++] = static_cast<char>(ch);
    else
      append_growing(static_cast<char>(ch));
  }
  void append(const char *bytes, std::size_t n) {
    if (string_.len + n < static_cast<std::size_t>(string_.alloc)) [[likely]] {
      std::memcpy(string_.text + string_.len, bytes, n);
      string_.len += static_cast<int>(n);
    } else {
      for (std::size_t i = 0; i < n; ++i) append(bytes[i]);
    }
  }
  char last() const { return string_.text[string_.len - 1]; }
  int length() const { return string_.len; }
  // The text without its NUL.
  const char *bytes() const { return string_.text; }
  // Not for a borrowed text.
  const char *terminated() {
    string_.text[string_.len] = '\0';
    return string_.text;
  }
  // Hands the text over to the caller, in a block from y_malloc.
  char *release() {
    char *text;
    if (on_heap()) {
      text = const_cast<char *>(terminated());
    } else {
      const auto length = static_cast<std::size_t>(string_.len);
      text = static_cast<char *>(y_malloc(length + 1));
      std::memcpy(text, string_.text, length);
      text[length] = '\0';
    }
    string_ = YString{};
    return text;
  }
  void drop() {
    if (on_heap()) y_free(string_.text);
    string_ = YString{};
  }

 private:
  // Only a heap block has more room than the local one.
  bool on_heap() const { return string_.alloc > kLocalTextSize; }
  [[gnu::noinline]] void append_growing(char ch) {
    if (!on_heap()) {
      const int alloc = 2 * string_.alloc;
      char *heap = static_cast<char *>(y_malloc(static_cast<std::size_t>(alloc)));
      std::memcpy(heap, local_, static_cast<std::size_t>(string_.len));
      string_.text = heap;
      string_.alloc = alloc;
    }
    y_string_append_c(&string_, ch);
  }

  YString string_{};
  char local_[kLocalTextSize];
};

// A token being read by read_raw_token() from one slot's position.
class RawToken {
 public:
  RawToken(YScanner *scanner, unsigned int *line, unsigned int *position)
      : scanner(scanner),
        settings(scanner->settings),
        line_(line),
        position_(position) {}
  RawToken(const RawToken &) = delete;
  RawToken &operator=(const RawToken &) = delete;

  int peek() const { return peek_char(scanner); }
  int get() { return get_char(scanner, line_, position_); }
  void count_one_more_position() { ++*position_; }

  // Consumes the characters that member() accepts (it never accepts NUL),
  // a buffered run at a time, refilling the buffer while a run reaches its
  // end; appends them to to unless it is null. kNoLineFeed says that
  // member() never accepts a line feed.
  template <bool kNoLineFeed, typename Member>
  void consume_run(Member member, TokenText *to) {
    do {
      const char *const start = scanner->text;
      const char *const end = scanner->text_end;
      const char *const p = run_end(member, start, end);
      count_consumed<kNoLineFeed>(start, p);
      // Once a NUL has ended descriptor input there is no buffer at all,
      // and memcpy() takes no null source even for no bytes.
      if (to != nullptr && p != start)
        to->append(start, static_cast<std::size_t>(p - start));
      scanner->text = p;
      if (p != end) return;
    } while (peek() != 0);
  }

  // The same for a run that goes on from the character consumed last, when
  // the whole of it is buffered: it becomes the text, borrowed from the
  // buffer. FALSE, with nothing consumed, when the run may go on in the
  // descriptor's next block (or the last character is no longer buffered).
  template <bool kNoLineFeed, typename Member>
  bool consume_buffered_run(Member member, bool last_is_buffered) {
    const char *const start = scanner->text;
    const char *const end = scanner->text_end;
    const char *const p = run_end(member, start, end);
    if (!last_is_buffered || (p == end && scanner->input_fd >= 0)) return false;
    count_consumed<kNoLineFeed>(start, p);
    text.borrow(start - 1, static_cast<std::size_t>(p - start) + 1);
    scanner->text = p;
    return true;
  }

  // An integer that goes on from the character consumed last, when the
  // whole of it is buffered and it ends as an integer (no letter, no point
  // of a float after it), is converted where it stands. FALSE, with
  // nothing consumed, for any other number.
  bool consume_buffered_integer();

  void start_text(const char *init) {
    text.start();
    if (init != nullptr)
      for (; *init != '\0'; ++init) text.append(*init);
  }
  void append(int ch) { text.append(ch); }
  // Hands the text over as the token's value.
  void keep_text() {
    if (text.held()) value.as_text = text.release();
  }
  void fail(YScanError code) {
    kind = Y_TOKEN_ERROR;
    value = YTokenData{};
    value.as_error = code;
    text.drop();
  }

  YScanner *const scanner;
  const YScannerSettings *const settings;
  YTokenKind kind = Y_TOKEN_NONE;
  YTokenData value = {};
  TokenText text;
  Unterminated unterminated = Unterminated::kNo;

 private:
  template <typename Member>
  static const char *run_end(Member member, const char *p, const char *end) {
    while (p < end && member(static_cast<unsigned char>(*p))) ++p;
    return p;
  }
  // Lines and positions advance over consumed characters as get_char()
  // advances them.
  template <bool kNoLineFeed>
  void count_consumed(const char *p, const char *end) {
    if constexpr (kNoLineFeed) {
      *position_ += static_cast<unsigned int>(end - p);
    } else {
      unsigned int position = *position_;
      for (; p < end; ++p) {
        if (*p == '\n') {
          position = 0;
          ++*line_;
        } else {
          ++position;
        }
      }
      *position_ = position;
    }
  }

  unsigned int *line_;
  unsigned int *position_;
};

void single_char_token(const YScannerSettings *s, int ch, YTokenKind *kind,
                       YTokenData *value) {
  if (s->char_as_token) {
    *kind = ch;
  } else {
    *kind = Y_TOKEN_CHAR;
    value->as_char = static_cast<unsigned char>(ch);
  }
}

void read_single_char(RawToken &t, int ch) {
  single_char_token(t.settings, ch, &t.kind, &t.value);
}

// An identifier whose characters are all buffered is taken as it stands in
// the buffer: most are symbols, whose text is never kept.
template <bool kNoLineFeed, typename Member>
void read_identifier_run(RawToken &t, int ch, Member member,
                         bool first_is_buffered) {
  if (t.consume_buffered_run<kNoLineFeed>(member, first_is_buffered)) return;
  t.start_text(nullptr);
  t.append(ch);
  t.consume_run<kNoLineFeed>(member, &t.text);
}

void read_identifier(RawToken &t, int ch) {
  const CharSet nth = TokenRules::nth(t.settings);
  // A peek that reads the descriptor's next block overwrites ch.
  const bool first_is_buffered = has_buffered_text(t.scanner);
  // Without continuation characters nothing is peeked: on a descriptor a
  // peek at the end of the buffered bytes would read ahead of the token.
  if (t.settings->identifier_nth_chars != nullptr && nth.contains(t.peek())) {
    t.kind = Y_TOKEN_IDENTIFIER;
    if (nth.is_default())
      read_identifier_run<true>(
          t, ch, [](int c) { return kDefaultNthTable.contains[c]; },
          first_is_buffered);
    else
      read_identifier_run<false>(
          t, ch, [&nth](int c) { return nth.contains(c); }, first_is_buffered);
  } else if (t.settings->read_one_char_identifiers) {
    t.kind = Y_TOKEN_IDENTIFIER;
    t.start_text(nullptr);
    t.append(ch);
  } else {
    read_single_char(t, ch);
  }
}

void read_single_quoted(RawToken &t) {
  t.kind = Y_TOKEN_STRING;
  t.unterminated = Unterminated::kString;
  t.start_text(nullptr);
  t.consume_run<false>([](int c) { return c != '\'' && c != 0; }, &t.text);
  // The run stops before a quote, a NUL or the end of the input.
  if (t.get() == '\'') t.unterminated = Unterminated::kNo;
}

bool is_octal_digit(int ch) { return ch >= '0' && ch <= '7'; }

// The byte of an escape whose first octal digit is first: at most three
// digits in all.
int read_octal_escape(RawToken &t, int first) {
  int value = first - '0';
  for (int digits = 1; digits < 3 && is_octal_digit(t.peek()); ++digits)
    value = value * 8 + (t.get() - '0');
  return value & 0xFF;
}

void read_escape(RawToken &t) {
  const int ch = t.get();
  switch (ch) {
    case 0:
      return;  // nothing is appended; the string goes on
    case 'n':
      t.append('\n');
      return;
    case 't':
      t.append('\t');
      return;
    case 'r':
      t.append('\r');
      return;
    case 'b':
      t.append('\b');
      return;
    case 'f':
      t.append('\f');
      return;
    default:
      t.append(is_octal_digit(ch) ? read_octal_escape(t, ch) : ch);
      return;
  }
}

void read_double_quoted(RawToken &t) {
  t.kind = Y_TOKEN_STRING;
  t.unterminated = Unterminated::kString;
  t.start_text(nullptr);
  for (;;) {
    t.consume_run<false>(
        [](int c) { return c != '"' && c != '\\' && c != 0; }, &t.text);
    const int ch = t.get();
    if (ch == 0) return;
    if (ch == '"') {
      t.unterminated = Unterminated::kNo;
      return;
    }
    read_escape(t);
  }
}

// Comments that read_token() will drop keep no text: it would
// be released unseen.

// Called with the opening slash consumed and the star peeked.
void read_block_comment(RawToken &t) {
  t.get();
  t.kind = Y_TOKEN_COMMENT_BLOCK;
  t.unterminated = Unterminated::kComment;
  const bool keep = !t.settings->drop_block_comments;
  if (keep) t.start_text(nullptr);
  for (;;) {
    t.consume_run<false>([](int c) { return c != '*' && c != 0; },
                         keep ? &t.text : nullptr);
    if (t.get() == 0) return;
    // A star.
    if (t.peek() == '/') {
      t.get();
      t.unterminated = Unterminated::kNo;
      return;
    }
    if (keep) t.append('*');
  }
}

void read_line_comment(RawToken &t) {
  const auto close = static_cast<unsigned char>(t.settings->comment_pair[1]);
  t.kind = Y_TOKEN_COMMENT_LINE;
  t.unterminated = Unterminated::kComment;
  const bool keep = !t.settings->drop_line_comments;
  if (keep) t.start_text(nullptr);
  TokenText *text = keep ? &t.text : nullptr;
  const auto member = [close](int c) { return c != close && c != 0; };
  if (close == '\n')
    t.consume_run<true>(member, text);
  else
    t.consume_run<false>(member, text);
  // The run stops before the closing character, a NUL or the end of the
  // input (a NUL closing character closes nothing).
  if (t.get() == close && close != 0) t.unterminated = Unterminated::kNo;
}

int radix_of(YTokenKind kind) {
  switch (kind) {
    case Y_TOKEN_BINARY:
      return 2;
    case Y_TOKEN_OCTAL:
      return 8;
    case Y_TOKEN_HEX:
      return 16;
    default:
      return 10;
  }
}

// The value of the digits of radix from p on, as the platform's
// conversion gives it (ULONG_MAX once the value no longer fits), without
// its general parsing; returns where the digits stop.
const char *digits_value(const char *p, const char *end, int radix,
                         unsigned long *value) {
  unsigned long v = 0;
  bool overflow = false;
  for (; p < end; ++p) {
    const int digit = digit_value(static_cast<unsigned char>(*p));
    if (digit >= radix) break;
    overflow |= __builtin_mul_overflow(v, static_cast<unsigned long>(radix), &v);
    overflow |= __builtin_add_overflow(v, static_cast<unsigned long>(digit), &v);
  }
  *value = overflow ? ULONG_MAX : v;
  return p;
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
constexpr int kMostSignificantDigits = 19;  // below 2^64 whatever they are
constexpr int kLongestExponent = 5;         // digits, leading zeros included

// The value of a short decimal text, digits[.digits][(e|E)[sign]digits],
// where it can be had exactly the way a correctly rounded conversion gives
// it: its significant digits form an integer that a double holds exactly,
// scaled by a power of ten that a double holds exactly, so that the one
// rounding of the scaling gives y_strtod's result bit for bit. FALSE for
// any other text, which the general conversion then reads.
bool short_decimal_value(const char *p, const char *end, double *value) {
  std::uint64_t significand = 0;
  int digits = 0;    // significant ones, after leading zeros
  long long fraction = 0;  // digits after the point
  bool any_digit = false;
  bool after_point = false;
  for (; p < end; ++p) {
    if (*p == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_decimal_digit(*p)) break;
    any_digit = true;
    fraction += after_point;
    const int digit = *p - '0';
    if (significand == 0 && digit == 0) continue;
    if (++digits > kMostSignificantDigits) return false;
    significand = significand * 10 + static_cast<unsigned int>(digit);
  }
  if (!any_digit) return false;
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char *const exponent_start = p;
    for (; p < end && is_decimal_digit(*p); ++p) {
      if (p - exponent_start == kLongestExponent) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (p == exponent_start) return false;
    if (negative) exponent = -exponent;
  }
  if (p != end) return false;
  if (significand > kLargestExactInteger) return false;
  const long long scale = exponent - fraction;
  const auto exact = static_cast<double>(significand);
  if (significand == 0) {
    *value = exact;
  } else if (scale >= 0 && scale <= kLargestExactPower) {
    *value = exact * kExactPowersOfTen[scale];
  } else if (scale < 0 && -scale <= kLargestExactPower) {
    *value = exact / kExactPowersOfTen[-scale];
  } else {
    return false;
  }
  return true;
}

// The error of a number whose conversion stopped at stop.
YScanError conversion_error(char stop) {
  return stop == 'e' || stop == 'E' ? Y_SCAN_ERROR_NON_DIGIT
                                    : Y_SCAN_ERROR_DIGIT_BEYOND_RADIX;
}

// Converts the integer text [text, end) of the token's radix into the
// value. The text must be digits of the radix only: the platform
// conversion alone would also take a sign, blanks or a "0x" that a "$" had
// let into the text.
void convert_integer(RawToken &t, const char *text, const char *end) {
  const char *stop =
      digits_value(text, end, radix_of(t.kind), &t.value.as_number);
  if (stop != end) t.fail(conversion_error(*stop));
}

// Converts the number text into the value.
void convert_number(RawToken &t) {
  const char *text = t.text.terminated();
  const char *end = text + t.text.length();
  if (t.kind != Y_TOKEN_FLOAT) {
    convert_integer(t, text, end);
  } else if (!short_decimal_value(text, end, &t.value.as_float)) {
    char *stop;
    t.value.as_float = y_strtod(text, &stop);
    if (stop != end) t.fail(conversion_error(*stop));
  }
  t.text.drop();
}

bool RawToken::consume_buffered_integer() {
  const char *const start = scanner->text;
  const char *const end = scanner->text_end;
  const char *p = start;
  if (kind == Y_TOKEN_HEX)
    while (p < end && digit_value(static_cast<unsigned char>(*p)) != kNoDigit) ++p;
  else
    while (p < end && is_decimal_digit(*p)) ++p;
  if (p == end && scanner->input_fd >= 0) return false;
  const int next = p < end ? static_cast<unsigned char>(*p) : 0;
  if (digit_value(next) != kNoDigit || (next == '.' && settings->read_float))
    return false;
  count_consumed<true>(start, p);
  scanner->text = p;
  convert_integer(*this, start - 1, p);
  return true;
}

// Acts on one more character p of a number; FALSE when it ended the number
// with an error.
bool take_number_char(RawToken &t, int p) {
  const bool is_hex = t.kind == Y_TOKEN_HEX;
  if (p == '+' || p == '-') {
    // Taken only right after the exponent letter of a float.
  } else if (p == '.') {
    if (t.kind == Y_TOKEN_FLOAT) {
      t.fail(Y_SCAN_ERROR_MALFORMED_FLOAT);
      return false;
    }
    if (t.kind == Y_TOKEN_BINARY || is_hex) {
      t.fail(Y_SCAN_ERROR_FLOAT_RADIX);
      return false;
    }
    t.kind = Y_TOKEN_FLOAT;
  } else if (p >= '0' && p <= '9') {
    // A digit beyond the radix is found by the conversion.
  } else if (p == 'e' || p == 'E') {
    if (!is_hex) {
      if (t.kind == Y_TOKEN_BINARY || !t.settings->read_float) {
        t.fail(Y_SCAN_ERROR_NON_DIGIT);
        return false;
      }
      t.kind = Y_TOKEN_FLOAT;
    }
  } else if (!is_hex) {
    t.fail(Y_SCAN_ERROR_NON_DIGIT);
    return false;
  }
  t.append(p);
  return true;
}

// c is the number's first character, already consumed; c_is_buffered says
// that it still stands just before the next unread character.
void read_number(RawToken &t, int c, bool after_dot, bool c_is_buffered) {
  if (t.kind == Y_TOKEN_NONE) t.kind = Y_TOKEN_INT;
  if (!after_dot && c != 0 && c_is_buffered && t.consume_buffered_integer())
    return;
  t.start_text(after_dot ? "0." : nullptr);
  t.append(c);
  for (;;) {
    // Decimal digits are appended whatever the kind, and allow no sign
    // after them.
    t.consume_run<true>([](int p) { return p >= '0' && p <= '9'; }, &t.text);
    const char last = t.text.last();
    const bool sign_allowed =
        t.kind == Y_TOKEN_FLOAT && (last == 'e' || last == 'E');
    const int p = t.peek();
    const bool continues = digit_value(p) != kNoDigit ||
                           (p == '.' && t.settings->read_float) ||
                           ((p == '+' || p == '-') && sign_allowed);
    if (!continues) break;
    t.get();
    if (!take_number_char(t, p)) return;
  }
  convert_number(t);
}

// The character after "0x" or "0b" is consumed here; a digit below
// digit_limit starts the number, anything else is bad_digit.
void read_after_radix_letter(RawToken &t, int digit_limit,
                             YScanError bad_digit) {
  t.get();
  const int c = t.get();
  if (c == 0) {
    t.fail(Y_SCAN_ERROR_EOF);
    t.count_one_more_position();
  } else if (digit_value(c) < digit_limit) {
    read_number(t, c, false, true);
  } else {
    t.fail(bad_digit);
  }
}

void read_radix_prefix(RawToken &t) {
  t.kind = t.settings->read_octal ? Y_TOKEN_OCTAL : Y_TOKEN_INT;
  // A peek that reads the descriptor's next block overwrites the '0'.
  const bool zero_is_buffered = has_buffered_text(t.scanner);
  const int p = t.peek();
  if (t.settings->read_hex && (p == 'x' || p == 'X')) {
    t.kind = Y_TOKEN_HEX;
    read_after_radix_letter(t, 16, Y_SCAN_ERROR_DIGIT_BEYOND_RADIX);
  } else if (t.settings->read_binary && (p == 'b' || p == 'B')) {
    t.kind = Y_TOKEN_BINARY;
    read_after_radix_letter(t, 10, Y_SCAN_ERROR_NON_DIGIT);
  } else {
    read_number(t, '0', false, zero_is_buffered);
  }
}

void read_other(RawToken &t, Rule rule, int ch) {
  if (rule == Rule::kLineComment)
    read_line_comment(t);
  else
    read_single_char(t, ch);
}

void dispatch(RawToken &t, Rule rule, int ch) {
  switch (rule) {
    case Rule::kIdentifier:
      read_identifier(t, ch);
      return;
    case Rule::kEnd:
      t.kind = Y_TOKEN_EOF;
      t.count_one_more_position();
      return;
    case Rule::kDoubleQuoted:
      read_double_quoted(t);
      return;
    case Rule::kDollarHex:
      t.kind = Y_TOKEN_HEX;
      read_number(t, t.get(), false, true);
      return;
    case Rule::kSingleQuoted:
      read_single_quoted(t);
      return;
    case Rule::kLeadingDot:
      t.kind = Y_TOKEN_FLOAT;
      read_number(t, t.get(), true, true);
      return;
    case Rule::kSlash:
      if (t.peek() == '*')
        read_block_comment(t);
      else
        read_other(t, rule_of_other(t.settings, ch), ch);
      return;
    case Rule::kZero:
      read_radix_prefix(t);
      return;
    case Rule::kDigit:
      read_number(t, ch, false, true);
      return;
    case Rule::kLineComment:
    case Rule::kSingleChar:
      read_other(t, rule, ch);
      return;
  }
}

// NULL in any mix of cases, or exactly when case matters.
bool is_null_identifier(const char *text, bool match_case) {
  if (match_case) return std::strcmp(text, "NULL") == 0;
  for (int i = 0; i < 4; ++i)
    if (text[i] != "NULL"[i] && text[i] != "null"[i]) return false;
  return text[4] == '\0';
}

void complete(RawToken &t) {
  if (t.unterminated != Unterminated::kNo) {
    const bool comment = t.unterminated == Unterminated::kComment;
    t.fail(comment ? Y_SCAN_ERROR_UNTERMINATED_COMMENT
                   : Y_SCAN_ERROR_UNTERMINATED_STRING);
    t.count_one_more_position();
  }
  if (t.kind == Y_TOKEN_IDENTIFIER && t.settings->identifiers_as_symbols) {
    const SymbolEntry *entry = find_symbol_in_current_scope(
        t.scanner, t.text.bytes(), static_cast<std::size_t>(t.text.length()),
        false);
    if (entry != nullptr) {
      t.text.drop();
      t.kind = Y_TOKEN_SYMBOL;
      t.value.as_pointer = entry->value;
    }
  }
  t.keep_text();
  if (t.kind == Y_TOKEN_IDENTIFIER && t.settings->read_null_identifier &&
      is_null_identifier(t.value.as_text, t.settings->match_case))
    t.kind = Y_TOKEN_IDENTIFIER_NULL;
}

// The token that ch, consumed, begins by its rule. Out of line, so that
// single characters are read without the frame of a token under
// construction.
[[gnu::noinline]] void read_rule_token(YScanner *scanner, Rule rule, int ch,
                                       YTokenKind *token_p,
                                       YTokenData *value_p,
                                       unsigned int *line_p,
                                       unsigned int *position_p) {
  RawToken t(scanner, line_p, position_p);
  dispatch(t, rule, ch);
  // Every rule gives the token a kind. Reported as the documented check of
  // the raw-token reader.
  Y_ASSERT_IN("y_scanner_get_token_ll", t.kind != Y_TOKEN_NONE,
              "ch == 0 && token != Y_TOKEN_NONE");
  complete(t);
  *token_p = t.kind;
  *value_p = t.value;
}

// rules are those of the scanner's settings.
void read_raw_token(YScanner *scanner, const TokenRules &rules,
                    YTokenKind *token_p, YTokenData *value_p,
                    unsigned int *line_p, unsigned int *position_p) {
  *value_p = YTokenData{};
  if ((!has_buffered_text(scanner) && scanner->input_fd < 0) ||
      scanner->token == Y_TOKEN_EOF) {
    *token_p = Y_TOKEN_EOF;
    return;
  }
  const int ch = get_char(scanner, line_p, position_p);
  const Rule rule = rules.rule(ch);
  // Most tokens are single characters: no text, nothing to complete.
  if (rule == Rule::kSingleChar) {
    single_char_token(scanner->settings, ch, token_p, value_p);
    return;
  }
  read_rule_token(scanner, rule, ch, token_p, value_p, line_p, position_p);
}

// ---- tokens after dropping and conversion -------------------------------

bool is_dropped(const YScannerSettings *s, const TokenRules &rules,
                YTokenKind kind, const YTokenData &value) {
  if (kind >= 1 && kind <= 255) return rules.skip.contains(kind);
  switch (kind) {
    case Y_TOKEN_CHAR:
      return rules.skip.contains(value.as_char);
    case Y_TOKEN_COMMENT_BLOCK:
      return s->drop_block_comments;
    case Y_TOKEN_COMMENT_LINE:
      return s->drop_line_comments;
    default:
      return false;
  }
}

// A symbol value taken as the kind must not read as an empty slot or as a
// kind whose value the scanner would release as its own text.
bool usable_as_kind(YTokenKind kind) {
  return kind != Y_TOKEN_NONE && !owns_text(kind);
}

YTokenKind converted_kind(const YScannerSettings *s, YTokenKind kind,
                          const YTokenData &value) {
  switch (kind) {
    case Y_TOKEN_BINARY:
    case Y_TOKEN_OCTAL:
    case Y_TOKEN_HEX:
      return s->radix_numbers_as_int ? Y_TOKEN_INT : kind;
    case Y_TOKEN_SYMBOL: {
      const auto symbol_kind =
          static_cast<YTokenKind>(reinterpret_cast<std::intptr_t>(value.as_pointer));
      return s->symbol_as_token && usable_as_kind(symbol_kind) ? symbol_kind
                                                               : kind;
    }
    case Y_TOKEN_IDENTIFIER:
      return s->identifier_as_string ? Y_TOKEN_STRING : kind;
    default:
      return kind;
  }
}

void convert_kind(const YScannerSettings *s, YTokenKind *token_p,
                  YTokenData *value_p) {
  *token_p = converted_kind(s, *token_p, *value_p);
  if (*token_p == Y_TOKEN_INT && s->int_as_float) {
    *token_p = Y_TOKEN_FLOAT;
    value_p->as_float = static_cast<double>(value_p->as_number);
  }
}

// Consumes the buffered characters that would each be read as a raw token
// and dropped, without building those tokens: the blanks between tokens.
void drop_skip_chars(YScanner *scanner, const TokenRules &rules,
                     unsigned int *line_p, unsigned int *position_p) {
  if (scanner->token == Y_TOKEN_EOF) return;
  const char *p = scanner->text;
  const char *const end = scanner->text_end;
  unsigned int position = *position_p;
  for (; p < end; ++p) {
    const int ch = static_cast<unsigned char>(*p);
    if (!rules.drops_unread(ch)) break;
    if (ch == '\n') {
      position = 0;
      ++*line_p;
    } else {
      ++position;
    }
  }
  *position_p = position;
  scanner->text = p;
}

void read_token(YScanner *scanner, YTokenKind *token_p, YTokenData *value_p,
                unsigned int *line_p, unsigned int *position_p) {
  const YScannerSettings *s = scanner->settings;
  const TokenRules rules(s);
  do {
    release_token_text(*token_p, value_p);
    *token_p = Y_TOKEN_NONE;
    drop_skip_chars(scanner, rules, line_p, position_p);
    read_raw_token(scanner, rules, token_p, value_p, line_p, position_p);
  } while (is_dropped(s, rules, *token_p, *value_p));

  // Characters and the end of input have no conversions.
  if (*token_p > Y_TOKEN_NONE) convert_kind(s, token_p, value_p);
  // Overflows of the number conversions are not reported.
  errno = 0;
}

// ---- input --------------------------------------------------------------

void reset_token_state(YScanner *scanner) {
  release_token_text(scanner->token, &scanner->value);
  release_token_text(scanner->next_token, &scanner->next_value);
  scanner->token = Y_TOKEN_NONE;
  scanner->value = YTokenData{};
  scanner->line = 1;
  scanner->position = 0;
  scanner->next_token = Y_TOKEN_NONE;
  scanner->next_value = YTokenData{};
}

// ---- diagnostics --------------------------------------------------------

// Known to callers, who may call it through msg_handler, by its name.
void default_message_handler(YScanner *scanner, const char *message,
                             int is_error) {
  Y_RETURN_IF_FAIL_IN("y_scanner_msg_handler", scanner != NULL,
                      "scanner != NULL");
  const char *name =
      scanner->input_name != nullptr ? scanner->input_name : "<input>";
  std::fprintf(stdout, "%s:%u: ", name, scanner->line);
  if (is_error) std::fprintf(stdout, "error: ");
  std::fprintf(stdout, "%s\n", message);
}

void deliver(YScanner *scanner, int is_error, const char *format,
             va_list args) Y_PRINTF(3, 0);
void deliver(YScanner *scanner, int is_error, const char *format,
             va_list args) {
  if (scanner->msg_handler == nullptr) return;
  char *message = y_strdup_vprintf(format, args);
  scanner->msg_handler(scanner, message, is_error);
  y_free(message);
}

const char *scan_error_text(unsigned int code) {
  switch (code) {
    case Y_SCAN_ERROR_EOF:
      return "scanner: unexpected end of file";
    case Y_SCAN_ERROR_UNTERMINATED_STRING:
      return "scanner: unterminated string constant";
    case Y_SCAN_ERROR_UNTERMINATED_COMMENT:
      return "scanner: unterminated comment";
    case Y_SCAN_ERROR_NON_DIGIT:
      return "scanner: non digit in constant";
    case Y_SCAN_ERROR_DIGIT_BEYOND_RADIX:
      return "scanner: digit is beyond radix";
    case Y_SCAN_ERROR_FLOAT_RADIX:
      return "scanner: invalid radix for floating constant";
    case Y_SCAN_ERROR_MALFORMED_FLOAT:
      return "scanner: malformed floating constant";
    default:
      return "scanner: unknown error";
  }
}

// A bounded description: at most N characters.
template <int N>
struct Description {
  char text[N + 2] = {};  // one byte more than the formatting limit
  int format(const char *fmt, ...) Y_PRINTF(2, 3) {
    va_list args;
    va_start(args, fmt);
    const int full = y_vsnprintf(text, N + 1, fmt, args);
    va_end(args);
    return full;
  }
};
using TokenDescription = Description<kTokenDescriptionLength>;
using ExpectedDescription = Description<kExpectedDescriptionLength>;

bool is_showable(const YScannerSettings *s, int ch) {
  return (ch >= 32 && ch <= 126) || in_set(s->identifier_first_chars, ch) ||
         in_set(s->identifier_nth_chars, ch);
}

template <int N>
void describe_character(Description<N> &d, const YScannerSettings *s, int ch) {
  if (is_showable(s, ch))
    d.format("character `%c'", ch);
  else
    d.format("character `\\%o'", static_cast<unsigned int>(ch));
}

bool is_symbol_kind(const YScannerSettings *s, YTokenKind kind) {
  return kind == Y_TOKEN_SYMBOL || (s->symbol_as_token && kind > Y_TOKEN_LAST);
}

bool is_identifier_kind(YTokenKind kind) {
  return kind == Y_TOKEN_IDENTIFIER || kind == Y_TOKEN_IDENTIFIER_NULL;
}

const char *invalid_prefix(bool unexpected) { return unexpected ? "" : "invalid "; }

void describe_symbol(TokenDescription &d, bool unexpected,
                     const char *symbol_spec, const char *symbol_name) {
  if (symbol_name != nullptr)
    d.format("%s%s `%s'", invalid_prefix(unexpected), symbol_spec, symbol_name);
  else
    d.format("%s%s", invalid_prefix(unexpected), symbol_spec);
}

// A string constant too long for its description keeps its closing quote.
void describe_string(TokenDescription &d, bool unexpected, const char *text) {
  const int full = d.format("%s%sstring constant \"%s\"",
                            invalid_prefix(unexpected),
                            text[0] == '\0' ? "empty " : "", text);
  if (full > kTokenDescriptionLength) d.text[kTokenDescriptionLength - 1] = '"';
}

struct Expectation {
  YTokenKind expected_token;
  const char *identifier_spec;
  const char *symbol_spec;
  const char *symbol_name;
};

// Describes the current token; returns FALSE when the token is the expected
// kind gone wrong rather than an unexpected one, and may clear
// e.expected_token.
bool describe_current_token(TokenDescription &d, const YScanner *scanner,
                            Expectation &e) {
  const YScannerSettings *s = scanner->settings;
  const YTokenData &value = scanner->value;
  const YTokenKind token = scanner->token;
  bool unexpected = true;
  switch (token) {
    case Y_TOKEN_EOF:
      d.format("end of file");
      break;
    case Y_TOKEN_ERROR:
      unexpected = false;
      e.expected_token = Y_TOKEN_NONE;
      d.format("%s", scan_error_text(value.as_error));
      break;
    case Y_TOKEN_CHAR:
      d.format("character `%c'", value.as_char);
      break;
    case Y_TOKEN_BINARY:
    case Y_TOKEN_OCTAL:
    case Y_TOKEN_INT:
    case Y_TOKEN_HEX:
      d.format("number `%ld'", static_cast<long>(value.as_number));
      break;
    case Y_TOKEN_FLOAT:
      d.format("number `%.3f'", value.as_float);
      break;
    case Y_TOKEN_STRING:
      unexpected = e.expected_token != Y_TOKEN_STRING;
      describe_string(d, unexpected, value.as_text);
      break;
    case Y_TOKEN_IDENTIFIER:
    case Y_TOKEN_IDENTIFIER_NULL:
      unexpected = !is_identifier_kind(e.expected_token);
      d.format("%s%s `%s'", invalid_prefix(unexpected), e.identifier_spec,
               value.as_text);
      break;
    case Y_TOKEN_COMMENT_LINE:
    case Y_TOKEN_COMMENT_BLOCK:
      d.format("comment");
      break;
    default:
      if (token >= 1 && token <= 255) {
        describe_character(d, s, token);
        break;
      }
      if (!s->symbol_as_token) {
        d.format("(unknown) token <%d>", token);
        break;
      }
      [[fallthrough]];
    case Y_TOKEN_SYMBOL:
      unexpected = !is_symbol_kind(s, e.expected_token);
      describe_symbol(d, unexpected, e.symbol_spec, e.symbol_name);
      break;
  }
  return unexpected;
}

void describe_expected(ExpectedDescription &d, const YScanner *scanner,
                       const Expectation &e) {
  const YScannerSettings *s = scanner->settings;
  const YTokenKind token = scanner->token;
  const YTokenKind expected = e.expected_token;
  if (expected >= 1 && expected <= 255) {
    describe_character(d, s, expected);
  } else if (expected == Y_TOKEN_INT) {
    d.format("number (integer)");
  } else if (expected == Y_TOKEN_FLOAT) {
    d.format("number (float)");
  } else if (expected == Y_TOKEN_STRING) {
    d.format("%sstring constant", token == Y_TOKEN_STRING ? "valid " : "");
  } else if (is_identifier_kind(expected)) {
    d.format("%s%s", is_identifier_kind(token) ? "valid " : "",
             e.identifier_spec);
  } else if (expected == Y_TOKEN_SYMBOL || s->symbol_as_token) {
    d.format("%s%s", is_symbol_kind(s, token) ? "valid " : "", e.symbol_spec);
  } else {
    d.format("(unknown) token <%d>", expected);
  }
}

}  // namespace

extern "C" {

// ---- scanner life -------------------------------------------------------

YScanner *y_scanner_new(const YScannerSettings *settings_template) {
  auto *scanner = static_cast<YScanner *>(y_malloc0(sizeof(YScanner)));
  scanner->settings = copy_settings(
      settings_template != nullptr ? settings_template : &kDefaultSettings);
  scanner->token = Y_TOKEN_NONE;
  scanner->line = 1;
  scanner->next_token = Y_TOKEN_NONE;
  scanner->next_line = 1;
  scanner->symbol_table =
      y_hash_table_new(symbol_hash, symbol_equal);
  scanner->input_fd = -1;
  scanner->msg_handler = default_message_handler;
  return scanner;
}

void y_scanner_destroy(YScanner *scanner) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  y_hash_table_foreach(scanner->symbol_table, free_symbol_entry, nullptr);
  y_hash_table_destroy(scanner->symbol_table);
  release_token_text(scanner->token, &scanner->value);
  release_token_text(scanner->next_token, &scanner->next_value);
  scanner->token = Y_TOKEN_NONE;
  scanner->next_token = Y_TOKEN_NONE;
  y_free(scanner->settings);
  y_free(scanner->buffer);
  y_free(scanner);
}

// ---- input --------------------------------------------------------------

void y_scanner_input_file(YScanner *scanner, int input_fd) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  Y_RETURN_IF_FAIL(input_fd >= 0);
  sync_file_offset(scanner);
  reset_token_state(scanner);
  scanner->input_fd = input_fd;
  scanner->text = nullptr;
  scanner->text_end = nullptr;
  if (scanner->buffer == nullptr)
    scanner->buffer = static_cast<char *>(y_malloc(kBufferSize));
}

void y_scanner_input_text(YScanner *scanner, const char *text,
                          unsigned int text_len) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  if (text_len != 0) {
    Y_RETURN_IF_FAIL(text != NULL);
  } else {
    text = nullptr;
  }
  sync_file_offset(scanner);
  reset_token_state(scanner);
  scanner->input_fd = -1;
  scanner->text = text;
  scanner->text_end = text != nullptr ? text + text_len : nullptr;
  y_free(scanner->buffer);
  scanner->buffer = nullptr;
}

void y_scanner_sync_file_offset(YScanner *scanner) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  sync_file_offset(scanner);
}

// ---- tokens -------------------------------------------------------------

YTokenKind y_scanner_peek_next_token(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, Y_TOKEN_EOF);
  if (scanner->next_token == Y_TOKEN_NONE) {
    scanner->next_line = scanner->line;
    scanner->next_position = scanner->position;
    read_token(scanner, &scanner->next_token, &scanner->next_value,
                         &scanner->next_line, &scanner->next_position);
  }
  return scanner->next_token;
}

YTokenKind y_scanner_get_next_token(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, Y_TOKEN_EOF);
  if (scanner->next_token != Y_TOKEN_NONE) {
    release_token_text(scanner->token, &scanner->value);
    scanner->token = scanner->next_token;
    scanner->value = scanner->next_value;
    scanner->line = scanner->next_line;
    scanner->position = scanner->next_position;
    scanner->next_token = Y_TOKEN_NONE;
  } else {
    read_token(scanner, &scanner->token, &scanner->value,
                         &scanner->line, &scanner->position);
  }
  return scanner->token;
}

YTokenKind y_scanner_cur_token(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, Y_TOKEN_EOF);
  return scanner->token;
}

YTokenData y_scanner_cur_value(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, YTokenData{});
  return scanner->value;
}

unsigned int y_scanner_cur_line(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, 0);
  return scanner->line;
}

unsigned int y_scanner_cur_position(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, 0);
  return scanner->position;
}

int y_scanner_eof(YScanner *scanner) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, TRUE);
  return scanner->token == Y_TOKEN_EOF;
}

// ---- symbols ------------------------------------------------------------

unsigned int y_scanner_set_scope(YScanner *scanner, unsigned int scope_id) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, 0);
  const unsigned int previous = scanner->scope_id;
  scanner->scope_id = scope_id;
  return previous;
}

void y_scanner_scope_add_symbol(YScanner *scanner, unsigned int scope_id,
                                const char *symbol, void *value) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  Y_RETURN_IF_FAIL(symbol != NULL);
  const bool fold = !scanner->settings->match_case;
  LookupKey key(scope_id, symbol, std::strlen(symbol), fold, true);
  SymbolEntry *entry = key.find_in(scanner->symbol_table);
  if (entry != nullptr) {
    entry->value = value;
    return;
  }
  entry = static_cast<SymbolEntry *>(y_malloc(sizeof(SymbolEntry)));
  entry->scope_id = scope_id;
  entry->hash = key.hash();  // that of the name as folded below
  entry->symbol = y_strdup(symbol);
  entry->value = value;
  if (fold) fold_in_place(entry->symbol);
  // The table finds entries by the hash they keep.
  Y_DEBUG_ASSERT(entry->hash == hash_in_scope(scope_id, entry->symbol));
  y_hash_table_insert(scanner->symbol_table, entry, entry);
}

void y_scanner_scope_remove_symbol(YScanner *scanner, unsigned int scope_id,
                                   const char *symbol) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  Y_RETURN_IF_FAIL(symbol != NULL);
  SymbolEntry *entry = find_symbol(scanner, scope_id, symbol);
  if (entry == nullptr) return;
  y_hash_table_remove(scanner->symbol_table, entry);
  free_symbol_entry(entry, nullptr, nullptr);
}

void *y_scanner_lookup_symbol(YScanner *scanner, const char *symbol) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, nullptr);
  if (symbol == nullptr) return nullptr;
  const SymbolEntry *entry =
      find_symbol_in_current_scope(scanner, symbol, std::strlen(symbol), true);
  return entry != nullptr ? entry->value : nullptr;
}

void *y_scanner_scope_lookup_symbol(YScanner *scanner, unsigned int scope_id,
                                    const char *symbol) {
  Y_RETURN_VAL_IF_FAIL(scanner != NULL, nullptr);
  if (symbol == nullptr) return nullptr;
  const SymbolEntry *entry = find_symbol(scanner, scope_id, symbol);
  return entry != nullptr ? entry->value : nullptr;
}

void y_scanner_scope_foreach_symbol(YScanner *scanner, unsigned int scope_id,
                                    YHashForeachFunc func, void *user_data) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  // A NULL func would be called for the first symbol of the scope.
  Y_RETURN_IF_FAIL(func != NULL);
  ScopeVisit visit = {scope_id, func, user_data};
  y_hash_table_foreach(scanner->symbol_table, visit_symbol_in_scope, &visit);
}

void y_scanner_freeze_symbol_table(YScanner *scanner) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  y_hash_table_freeze(scanner->symbol_table);
}

void y_scanner_thaw_symbol_table(YScanner *scanner) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  y_hash_table_thaw(scanner->symbol_table);
}

// ---- diagnostics --------------------------------------------------------

void y_scanner_error(YScanner *scanner, const char *format, ...) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  Y_RETURN_IF_FAIL(format != NULL);
  ++scanner->error_count;
  va_list args;
  va_start(args, format);
  deliver(scanner, TRUE, format, args);
  va_end(args);
}

void y_scanner_warn(YScanner *scanner, const char *format, ...) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  Y_RETURN_IF_FAIL(format != NULL);
  va_list args;
  va_start(args, format);
  deliver(scanner, FALSE, format, args);
  va_end(args);
}

void y_scanner_unexp_token(YScanner *scanner, YTokenKind expected_token,
                           const char *identifier_spec,
                           const char *symbol_spec, const char *symbol_name,
                           const char *message, int is_error) {
  Y_RETURN_IF_FAIL(scanner != NULL);
  // There is no current token to describe before the first read.
  if (scanner->token == Y_TOKEN_NONE) Y_NOT_REACHED();
  Expectation e = {expected_token,
                   identifier_spec != nullptr ? identifier_spec : "identifier",
                   symbol_spec != nullptr ? symbol_spec : "symbol",
                   symbol_name};
  TokenDescription token_description;
  const bool unexpected = describe_current_token(token_description, scanner, e);
  ExpectedDescription expected_description;
  if (e.expected_token != Y_TOKEN_NONE)
    describe_expected(expected_description, scanner, e);
  const bool has_message = message != nullptr && message[0] != '\0';
  const char *separator = has_message ? " - " : "";
  const char *tail = has_message ? message : "";

  auto report = is_error ? y_scanner_error : y_scanner_warn;
  if (e.expected_token == Y_TOKEN_NONE) {
    if (unexpected)
      report(scanner, "unexpected %s%s%s", token_description.text, separator,
             tail);
    else
      report(scanner, "%s%s%s", token_description.text, separator, tail);
  } else {
    if (unexpected)
      report(scanner, "unexpected %s, expected %s%s%s", token_description.text,
             expected_description.text, separator, tail);
    else
      report(scanner, "%s, expected %s%s%s", token_description.text,
             expected_description.text, separator, tail);
  }
}

// ---- other --------------------------------------------------------------

unsigned int y_scanner_stat_mode(const char *filename) {
  struct stat status;
  std::memset(&status, 0, sizeof status);
  if (filename != nullptr) stat(filename, &status);
  return status.st_mode;
}

}  // extern "C"
