// The token reader: the grammar under the default settings and under
// changed flags, look-ahead, line and position, descriptor input, the end
// of input, and random input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// A token as the tests compare it: the kind and the value member it uses.
struct Tok {
  YTokenKind kind;
  std::string text;
  // Shared by several kinds: it holds an integer, the byte of a Y_TOKEN_CHAR, an error code or a
  // symbol's pointer value. Members that a kind does not use keep their defaults, so equality
  // ignores nothing.
  unsigned long number = 0;
  double real = 0;
  bool operator==(const Tok &) const = default;
};

Tok Eof() { return {Y_TOKEN_EOF, ""}; }
// For characters whose token kind is the byte itself, as with char_as_token on. Bytes above 127
// are given as positive numbers, for example 0xE4.
Tok Ch(int c) { return {c, ""}; }
// For char_as_token off: the kind is then the same for each character and the byte moves into the
// value. The unsigned parameter keeps high bytes from turning negative.
Tok CharTok(unsigned char c) { return {Y_TOKEN_CHAR, "", c}; }
// The kind differs from Y_TOKEN_INT only when radix_numbers_as_int is off and a number keeps the
// kind of its radix.
Tok Int(unsigned long n, YTokenKind kind = Y_TOKEN_INT) { return {kind, "", n}; }
Tok Float(double d) { return {Y_TOKEN_FLOAT, "", 0, d}; }
Tok Str(std::string s) { return {Y_TOKEN_STRING, std::move(s)}; }
Tok Id(std::string s, YTokenKind kind = Y_TOKEN_IDENTIFIER) {
  return {kind, std::move(s)};
}
Tok Err(YScanError code) { return {Y_TOKEN_ERROR, "", code}; }
// Compares the pointer stored with the symbol as an integer. Under symbol_as_token the kind can be
// that same number, as in Sym(300, 300).
Tok Sym(std::uintptr_t value, YTokenKind kind = Y_TOKEN_SYMBOL) {
  return {kind, "", value};
}

std::ostream &operator<<(std::ostream &out, const Tok &t) {
  return out << "{" << t.kind << " \"" << t.text << "\" " << t.number << " "
             << t.real << "}";
}

// Reads just the value member that belongs to the kind. Text is copied into the Tok, so the result
// stays usable after the scanner moves on to its next token.
Tok token_of(YTokenKind kind, const YTokenData &value) {
  switch (kind) {
    case Y_TOKEN_CHAR:
      return CharTok(value.as_char);
    case Y_TOKEN_BINARY:
    case Y_TOKEN_OCTAL:
    case Y_TOKEN_INT:
    case Y_TOKEN_HEX:
      return Int(value.as_number, kind);
    case Y_TOKEN_FLOAT:
      return Float(value.as_float);
    case Y_TOKEN_ERROR:
      return {kind, "", value.as_error};
    case Y_TOKEN_STRING:
    case Y_TOKEN_IDENTIFIER:
    case Y_TOKEN_IDENTIFIER_NULL:
    case Y_TOKEN_COMMENT_LINE:
    case Y_TOKEN_COMMENT_BLOCK:
      return {kind, value.as_text};
    default:
      // A kind beyond the last named one can only be a symbol's value under symbol_as_token. What
      // remains are characters and the end of input, for which Ch(kind) builds the same Tok as
      // Eof().
      if (kind > Y_TOKEN_LAST || kind == Y_TOKEN_SYMBOL)
        return Sym(reinterpret_cast<std::uintptr_t>(value.as_pointer), kind);
      return Ch(kind);
  }
}

// Every token up to and including the first end of input, stopping after
// limit tokens so that a scanner that never ends fails instead of hanging.
std::vector<Tok> scan_all(YScanner *scanner, std::size_t limit = 1000) {
  std::vector<Tok> tokens;
  while (tokens.size() < limit) {
    const YTokenKind kind = y_scanner_get_next_token(scanner);
    // The value is converted before the next read, which replaces the scanner's current token.
    tokens.push_back(token_of(kind, scanner->value));
    if (kind == Y_TOKEN_EOF) break;
  }
  return tokens;
}

// Giving new input to a scanner that was already used starts it afresh, which lets the callers run
// many inputs through one scanner. The scan is complete on return, so input need not live longer.
std::vector<Tok> scan_text(YScanner *scanner, const std::string &input) {
  y_scanner_input_text(scanner, input.data(),
                       static_cast<unsigned int>(input.size()));
  return scan_all(scanner);
}

// A temporary regular file holding content, open for reading.
class TempFile {
 public:
  explicit TempFile(const std::string &content) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/yscanner-test-XXXXXX";
    fd_ = mkstemp(path);
    // The name is removed at once, but the file lives on until its descriptor is closed, so
    // nothing is left behind even if the test aborts.
    unlink(path);
    EXPECT_EQ(write(fd_, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    // Writing left the offset at the end of the file, where the scanner would read nothing.
    lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() { close(fd_); }
  int fd() const { return fd_; }
  // Seeking by zero from the current place reports the offset without moving it. The tests use it
  // to see how much input the scanner counts as consumed.
  off_t offset() const { return lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_;
};

struct Case {
  std::string input;
  std::vector<Tok> tokens;  // the end of input is implied
};

// All cases share the given scanner, so each also checks that new input clears what the last one
// left, such as an error or the end of input.
void expect_cases(YScanner *scanner, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::vector<Tok> expected = c.tokens;
    expected.push_back(Eof());
    EXPECT_EQ(scan_text(scanner, c.input), expected) << "input: " << c.input;
  }
}

// ---- the grammar under the default settings -----------------------------

TEST(ScannerTokens, DefaultGrammar) {
  // An error token consumes the offending character, and reading goes on behind it: "12ab" fails
  // at the a and leaves b, "1.2.3" fails at the second point and leaves 3. A lone letter is a
  // character, since one-character identifiers are off by default. In double quotes an octal
  // escape takes at most three digits, so "\1012" is A followed by 2, and \777 keeps its low eight
  // bits, 0xFF. Single quotes keep backslashes as they are.
  const std::vector<Case> cases = {
      {"", {}},
      {"  foo  ", {Id("foo")}},
      {"x", {Ch('x')}},
      {"xy _a1 gr\xFC\xDF", {Id("xy"), Id("_a1"), Id("gr\xFC\xDF")}},
      {"\xE4x", {Ch(0xE4), Ch('x')}},
      {"= ; \x80", {Ch('='), Ch(';'), Ch(0x80)}},
      // Numbers in every radix the defaults read, and their errors.
      {"0 10 017 0x1F 0XaB", {Int(0), Int(10), Int(15), Int(31), Int(171)}},
      {"08", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
      {"0x", {Err(Y_SCAN_ERROR_EOF)}},
      {"0xg", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
      {"0x1g", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
      {"0b101", {Err(Y_SCAN_ERROR_NON_DIGIT), Int(101)}},
      {"12ab", {Err(Y_SCAN_ERROR_NON_DIGIT), Ch('b')}},
      // Floats.
      {".5 1e+3 2.5e-1 0.25 1E2", {Float(0.5), Float(1000.0), Float(0.25),
                                   Float(0.25), Float(100.0)}},
      {"1.2.3", {Err(Y_SCAN_ERROR_MALFORMED_FLOAT), Int(3)}},
      {"0x1.5", {Err(Y_SCAN_ERROR_FLOAT_RADIX), Int(5)}},
      {"1e", {Err(Y_SCAN_ERROR_NON_DIGIT)}},
      {"1e+", {Err(Y_SCAN_ERROR_NON_DIGIT)}},
      {".", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
      // Numbers carry no sign; a '.' always starts a number.
      {"-5", {Ch('-'), Int(5)}},
      {"a.b", {Ch('a'), Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
      // Strings.
      {"\"a\\tb\\101\\q\"", {Str("a\tbAq")}},
      {"'a\\tb'", {Str("a\\tb")}},
      {"\"\\n\\r\\b\\f\\\\\\\"\"", {Str("\n\r\b\f\\\"")}},
      {"\"\\1012\\777\\7x\"", {Str("A2\xFF\x07x")}},
      {"\"\" ''", {Str(""), Str("")}},
      {"\"abc", {Err(Y_SCAN_ERROR_UNTERMINATED_STRING)}},
      {"'abc", {Err(Y_SCAN_ERROR_UNTERMINATED_STRING)}},
      // Comments are dropped; unterminated ones are errors.
      {"ab /* c * / */ cd # note\nef", {Id("ab"), Id("cd"), Id("ef")}},
      {"# note", {Err(Y_SCAN_ERROR_UNTERMINATED_COMMENT)}},
      {"/* x", {Err(Y_SCAN_ERROR_UNTERMINATED_COMMENT)}},
      {"/ /x", {Ch('/'), Ch('/'), Ch('x')}},
  };
  YScanner *scanner = y_scanner_new(nullptr);
  expect_cases(scanner, cases);
  y_scanner_destroy(scanner);
}

TEST(ScannerTokens, IdentifiersAreLookedUpInTheCurrentScope) {
  YScanner *scanner = y_scanner_new(nullptr);
  // Only the addresses matter; they give each symbol a distinct value to recognise.
  int zero = 0, one = 1;
  y_scanner_scope_add_symbol(scanner, 0, "Foo", &zero);
  y_scanner_scope_add_symbol(scanner, 1, "bar", &one);
  const auto sym = [](int *p) { return Sym(reinterpret_cast<std::uintptr_t>(p)); };

  // The lookup ignores case by default, so both spellings find "Foo", while "bar" belongs to scope
  // 1 and stays an identifier in scope 0.
  expect_cases(scanner, {{"foo FOO bar", {sym(&zero), sym(&zero), Id("bar")}}});
  y_scanner_set_scope(scanner, 1);
  expect_cases(scanner, {{"foo bar", {Id("foo"), sym(&one)}}});
  // The current scope is still 1; "foo" is now found in scope 0 after the lookup in scope 1 has
  // failed.
  scanner->settings->fall_back_to_scope_0 = 1;
  expect_cases(scanner, {{"foo bar", {sym(&zero), sym(&one)}}});
  // Turned on after the symbols were added without it. The symbol added as "Foo" is now found as
  // "foo" and no longer as "FOO".
  scanner->settings->match_case = 1;
  expect_cases(scanner, {{"foo FOO", {sym(&zero), Id("FOO")}}});
  // No lookup takes place at all now, so even a known name comes back as plain text.
  scanner->settings->identifiers_as_symbols = 0;
  expect_cases(scanner, {{"foo", {Id("foo")}}});
  y_scanner_destroy(scanner);
}

// ---- changed flags --------------------------------------------------------

struct FlagCase {
  const char *what;
  // A plain function pointer is enough, because the lambdas in the table capture nothing.
  void (*change)(YScannerSettings *s);
  std::vector<Case> cases;
};

TEST(ScannerTokens, ChangedFlags) {
  // Each entry changes the defaults just as far as its name says, and its results follow from what
  // the defaults would do. With read_hex off, "0x1F" becomes two errors: 0 stopped by x, then 1
  // stopped by F. With read_binary on, "0b1.0" fails at the point, and the 0 behind it is read as
  // a new number.
  const std::vector<FlagCase> flag_cases = {
      {"read_null_identifier",
       [](YScannerSettings *s) { s->read_null_identifier = 1; },
       {{"Null nULL NULL nul nulls",
         {Id("Null", Y_TOKEN_IDENTIFIER_NULL), Id("nULL", Y_TOKEN_IDENTIFIER_NULL),
          Id("NULL", Y_TOKEN_IDENTIFIER_NULL), Id("nul"), Id("nulls")}}}},
      {"read_null_identifier, match_case",
       [](YScannerSettings *s) {
         // Both flags together accept only the spelling "NULL"; without match_case, "Null" and
         // "nULL" count as well.
         s->read_null_identifier = 1;
         s->match_case = 1;
       },
       {{"Null NULL", {Id("Null"), Id("NULL", Y_TOKEN_IDENTIFIER_NULL)}}}},
      {"int_as_float", [](YScannerSettings *s) { s->int_as_float = 1; },
       {{"7 0x10", {Float(7.0), Float(16.0)}}}},
      {"radix_numbers_as_int off",
       [](YScannerSettings *s) { s->radix_numbers_as_int = 0; },
       {{"0x10 017 0 9",
         {Int(16, Y_TOKEN_HEX), Int(15, Y_TOKEN_OCTAL), Int(0, Y_TOKEN_OCTAL),
          Int(9)}}}},
      {"read_binary", [](YScannerSettings *s) { s->read_binary = 1; },
       {{"0b101 0B1", {Int(5), Int(1)}},
        {"0b12", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
        {"0b", {Err(Y_SCAN_ERROR_EOF)}},
        {"0bz", {Err(Y_SCAN_ERROR_NON_DIGIT)}},
        {"0b1.0", {Err(Y_SCAN_ERROR_FLOAT_RADIX), Int(0)}},
        {"0b1e", {Err(Y_SCAN_ERROR_NON_DIGIT)}}}},
      {"read_dollar_hex", [](YScannerSettings *s) { s->read_dollar_hex = 1; },
       // Only digits of the radix make a number: no sign, blank or "0x".
       {{"$1F $e", {Int(31), Int(14)}},
        {"$-1", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
        {"$ 5", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
        {"$0x1F", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}},
        {"$", {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}}}},
      {"read_octal off", [](YScannerSettings *s) { s->read_octal = 0; },
       {{"017 08", {Int(17), Int(8)}}}},
      {"read_hex off", [](YScannerSettings *s) { s->read_hex = 0; },
       {{"0x1F", {Err(Y_SCAN_ERROR_NON_DIGIT), Err(Y_SCAN_ERROR_NON_DIGIT)}}}},
      {"read_float off", [](YScannerSettings *s) { s->read_float = 0; },
       {{".5 1.5", {Ch('.'), Int(5), Int(1), Ch('.'), Int(5)}},
        {"1e5", {Err(Y_SCAN_ERROR_NON_DIGIT), Int(5)}}}},
      {"drop_block_comments off",
       [](YScannerSettings *s) { s->drop_block_comments = 0; },
       {{"/* x */a/**/", {{Y_TOKEN_COMMENT_BLOCK, " x "}, Ch('a'),
                          {Y_TOKEN_COMMENT_BLOCK, ""}}}}},
      {"drop_line_comments off",
       [](YScannerSettings *s) { s->drop_line_comments = 0; },
       {{"# c\nab", {{Y_TOKEN_COMMENT_LINE, " c"}, Id("ab")}}}},
      {"read_block_comments off",
       [](YScannerSettings *s) { s->read_block_comments = 0; },
       {{"/**/", {Ch('/'), Ch('*'), Ch('*'), Ch('/')}}}},
      {"char_as_token off", [](YScannerSettings *s) { s->char_as_token = 0; },
       {{"= \t x", {CharTok('='), CharTok('x')}}}},
      {"identifier_as_string",
       [](YScannerSettings *s) {
         // Identifiers become strings here, but the null identifier keeps its own kind, so the two
         // flags have to be tested together.
         s->identifier_as_string = 1;
         s->read_null_identifier = 1;
       },
       {{"foo NULL", {Str("foo"), Id("NULL", Y_TOKEN_IDENTIFIER_NULL)}}}},
      {"read_one_char_identifiers",
       [](YScannerSettings *s) { s->read_one_char_identifiers = 1; },
       {{"x y1", {Id("x"), Id("y1")}}}},
      {"read_identifiers off",
       [](YScannerSettings *s) { s->read_identifiers = 0; },
       {{"ab", {Ch('a'), Ch('b')}}}},
      {"quotes off",
       [](YScannerSettings *s) {
         s->read_single_quoted = 0;
         s->read_double_quoted = 0;
       },
       {{"'a\"", {Ch('\''), Ch('a'), Ch('"')}}}},
      {"no comment pair, other skip characters",
       [](YScannerSettings *s) {
         // Without a pair # opens nothing and is an ordinary character. As only the comma is
         // skipped, the blank is a token too.
         s->comment_pair = nullptr;
         s->skip_chars = ",";
       },
       {{"#ab,cd e", {Ch('#'), Id("ab"), Id("cd"), Ch(' '), Ch('e')}}}},
      {"another comment pair",
       [](YScannerSettings *s) { s->comment_pair = "[]"; },
       {{"ab[c\xE9]cd", {Id("ab"), Id("cd")}}, {"[x", {Err(Y_SCAN_ERROR_UNTERMINATED_COMMENT)}}}},
      {"no identifier_nth_chars",
       [](YScannerSettings *s) { s->identifier_nth_chars = nullptr; },
       {{"ab", {Ch('a'), Ch('b')}}}},
      // Only single-character tokens are dropped: a skip character that
      // starts another token starts it.
      {"skip characters that start other tokens",
       [](YScannerSettings *s) { s->skip_chars = " #1a\"/"; },
       {{"# c\n12 a \"s\" ab / /**/", {Int(12), Str("s"), Id("ab")}}}},
      // A skip character whose own rule is off still opens a line comment.
      {"a skip character opening line comments instead of strings",
       [](YScannerSettings *s) {
         // The quote is in the skip set, its string rule is off, and it opens the comment pair.
         // The comment must win over skipping, or " note" would be scanned as tokens.
         s->skip_chars = " '";
         s->read_single_quoted = 0;
         s->comment_pair = "'\n";
         s->drop_line_comments = 0;
       },
       {{"ab' note\ncd", {Id("ab"), {Y_TOKEN_COMMENT_LINE, " note"}, Id("cd")}},
        {"'x", {Err(Y_SCAN_ERROR_UNTERMINATED_COMMENT)}}}},
      {"a skip character opening line comments instead of block comments",
       [](YScannerSettings *s) {
         // The same clash for the slash. Comments are dropped by default, so the whole note
         // disappears between ab and cd.
         s->skip_chars = " /";
         s->read_block_comments = 0;
         s->comment_pair = "/\n";
       },
       {{"ab / note\ncd", {Id("ab"), Id("cd")}}}},
  };
  for (const FlagCase &flag_case : flag_cases) {
    SCOPED_TRACE(flag_case.what);
    // A new scanner for each entry keeps one entry's flags out of the next; the inputs within an
    // entry share it.
    YScanner *scanner = y_scanner_new(nullptr);
    flag_case.change(scanner->settings);
    expect_cases(scanner, flag_case.cases);
    y_scanner_destroy(scanner);
  }
}

TEST(ScannerTokens, SymbolValuesAsTokenKinds) {
  YScanner *scanner = y_scanner_new(nullptr);
  scanner->settings->symbol_as_token = 1;
  // 300 lies above Y_TOKEN_LAST, so it is used as the token kind itself; the three symbols below
  // have values under that limit.
  y_scanner_scope_add_symbol(scanner, 0, "kw", reinterpret_cast<void *>(300));
  // Values that would read as an empty slot or as a kind owning a text
  // stay Y_TOKEN_SYMBOL: the scanner must never release them as text.
  y_scanner_scope_add_symbol(scanner, 0, "str", reinterpret_cast<void *>(264));
  y_scanner_scope_add_symbol(scanner, 0, "none", reinterpret_cast<void *>(256));
  y_scanner_scope_add_symbol(scanner, 0, "ident", reinterpret_cast<void *>(266));
  // Only "kw" comes back with its value as the kind. The others keep Y_TOKEN_SYMBOL, and their
  // numbers are found in the value alone.
  expect_cases(scanner, {{"kw str none ident",
                          {Sym(300, 300), Sym(264), Sym(256), Sym(266)}}});
  y_scanner_destroy(scanner);
}

// ---- look-ahead, lines and positions --------------------------------------

struct Slot {
  Tok tok;
  // Line and position are those reached once the token has been read: lines count from 1,
  // positions are bytes since the last line feed.
  unsigned int line;
  unsigned int position;
  bool operator==(const Slot &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Slot &s) {
  return out << s.tok << "@" << s.line << ":" << s.position;
}

// Spread over six lines, with a line feed ending a line comment, one inside a block comment and an
// empty line. The \\n in the string is a backslash and an n, so it becomes a line feed in the
// token without starting a new line of input.
const char kLinesInput[] = "ab = 12\n  \"s\\n\" # c\n/* x\ny */ 3.5\n\n'q'";

std::vector<Slot> scan_slots(bool peek_first) {
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_text(scanner, kLinesInput, sizeof kLinesInput - 1);
  std::vector<Slot> slots;
  // The limit only matters if the end is never reported; the input gives seven slots.
  for (int i = 0; i < 20; ++i) {
    if (peek_first) {
      const YTokenKind peeked = y_scanner_peek_next_token(scanner);
      // A second peek must return the same token and not read further; the get after it has to
      // deliver that token.
      EXPECT_EQ(y_scanner_peek_next_token(scanner), peeked);
      EXPECT_EQ(y_scanner_get_next_token(scanner), peeked);
    } else {
      y_scanner_get_next_token(scanner);
    }
    // Recorded after the get, since a peek alone leaves the current token, line and position where
    // they were.
    slots.push_back({token_of(scanner->token, scanner->value),
                     y_scanner_cur_line(scanner),
                     y_scanner_cur_position(scanner)});
    // Tested after the slot is stored, so the end of input is part of the result.
    if (y_scanner_eof(scanner)) break;
  }
  y_scanner_destroy(scanner);
  return slots;
}

TEST(ScannerTokens, LinesAndPositionsAreThoseAfterEachToken) {
  const std::vector<Slot> expected = {
      {Id("ab"), 1, 2},      {Ch('='), 1, 4},  {Int(12), 1, 7},
      {Str("s\n"), 2, 7},    {Float(3.5), 4, 8}, {Str("q"), 6, 3},
      {Eof(), 6, 3},
  };
  EXPECT_EQ(scan_slots(false), expected);
  // Peeking first must not change anything that a reader sees after each get.
  EXPECT_EQ(scan_slots(true), expected);
}

TEST(ScannerTokens, PeekKeepsTheCurrentTokenAndLine) {
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_text(scanner, "ab\ncd", 5);
  EXPECT_FALSE(y_scanner_eof(scanner));
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_IDENTIFIER);
  EXPECT_EQ(y_scanner_peek_next_token(scanner), Y_TOKEN_IDENTIFIER);
  EXPECT_STREQ(scanner->value.as_text, "ab");
  EXPECT_STREQ(scanner->next_value.as_text, "cd");
  EXPECT_EQ(y_scanner_cur_line(scanner), 1u);
  EXPECT_EQ(scanner->next_line, 2u);
  EXPECT_EQ(scanner->next_position, 2u);
  // Takes over the peeked token without reading more input, after which next_token is Y_TOKEN_NONE
  // again, the mark of an empty look-ahead.
  y_scanner_get_next_token(scanner);
  EXPECT_STREQ(y_scanner_cur_value(scanner).as_text, "cd");
  EXPECT_EQ(scanner->next_token, Y_TOKEN_NONE);
  EXPECT_EQ(y_scanner_peek_next_token(scanner), Y_TOKEN_EOF);
  // Seeing the end ahead is not being there: the scanner reports the end only when it is the
  // current token.
  EXPECT_FALSE(y_scanner_eof(scanner));
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  EXPECT_TRUE(y_scanner_eof(scanner));
  y_scanner_destroy(scanner);
}

TEST(ScannerTokens, ErrnoIsClearedAfterAnOverflowingNumber) {
  YScanner *scanner = y_scanner_new(nullptr);
  // Twenty-four nines exceed 64 bits. The number still reads as an integer token, and the range
  // error of the conversion must not be left in errno for the caller.
  const char input[] = "999999999999999999999999";
  y_scanner_input_text(scanner, input, sizeof input - 1);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_INT);
  EXPECT_EQ(errno, 0);
  y_scanner_destroy(scanner);
}

// Texts of every owning kind, and numbers, longer than most: each is kept
// whole, from memory and from a descriptor (whose reads they straddle).
TEST(ScannerTokens, LongTextsAreKeptWhole) {
  YScanner *scanner = y_scanner_new(nullptr);
  // The defaults are taken from a scanner made just for that, copied by value before it is
  // destroyed, and then adjusted.
  YScannerSettings keep_comments = *scanner->settings;
  y_scanner_destroy(scanner);
  keep_comments.drop_block_comments = 0;
  keep_comments.drop_line_comments = 0;
  // The lengths lie around 64 and 128, and 4500 is longer than a 4000-byte read block, so that
  // text cannot arrive in a single read.
  for (const std::size_t length : {2, 63, 64, 126, 127, 128, 129, 200, 4500}) {
    std::string text;
    // The pattern starts with a letter and holds only identifier characters, so one text serves as
    // identifier, string and comment. The shortest is "ab", since a single letter would be read as
    // a character.
    for (std::size_t i = 0; i < length; ++i)
      text += "abcdefghij0123456789_"[i % 21];
    const std::string zeros(length, '0');
    const std::string input = text + " \"" + text + "\" '" + text + "' /*" +
                              text + "*/ #" + text + "\n1" + zeros + " 1." +
                              zeros;
    // An integer of fewer than 20 digits fits into 64 bits: length 2 gives "100". From length 63
    // on the 64 or more digits overflow, and the value expected is ULONG_MAX.
    const std::vector<Tok> expected = {
        Id(text),
        Str(text),
        Str(text),
        {Y_TOKEN_COMMENT_BLOCK, text},
        {Y_TOKEN_COMMENT_LINE, text},
        Int(length + 1 < 20 ? std::strtoul(("1" + zeros).c_str(), nullptr, 10)
                            : ULONG_MAX),
        Float(1.0),
        Eof(),
    };
    scanner = y_scanner_new(&keep_comments);
    EXPECT_EQ(scan_text(scanner, input), expected) << "length " << length;
    TempFile file(input);
    y_scanner_input_file(scanner, file.fd());
    EXPECT_EQ(scan_all(scanner), expected) << "length " << length;
    y_scanner_destroy(scanner);
  }
}

// ---- numbers against the platform's conversions ---------------------------

// The values that texts, each one number token of the given kind, read as
// when scanned one after another with the given settings.
std::vector<YTokenData> number_values(const std::vector<std::string> &texts,
                                      YTokenKind kind,
                                      const YScannerSettings *settings) {
  std::string input;
  // The blank after each text ends its number, so neighbours cannot run together.
  for (const std::string &text : texts) input += text + " ";
  YScanner *scanner = y_scanner_new(settings);
  y_scanner_input_text(scanner, input.data(),
                       static_cast<unsigned int>(input.size()));
  std::vector<YTokenData> values;
  for (const std::string &text : texts) {
    const YTokenKind got = y_scanner_get_next_token(scanner);
    if (got != kind) {
      ADD_FAILURE() << "\"" << text << "\" read as kind " << got;
      // After one mismatch the texts and tokens no longer line up, so reading on would only add
      // noise. The result is then too short, which is why callers compare sizes before they index
      // it.
      break;
    }
    // Numbers are held in the value itself, so the copies remain good after the scanner is
    // destroyed.
    values.push_back(scanner->value);
  }
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  y_scanner_destroy(scanner);
  return values;
}

struct Radix {
  const char *prefix;  // what introduces the number in the input
  int base;
  // The zero has to come first: the random numbers below take their leading digit from index 1
  // onwards.
  const char *digits;
};
constexpr Radix kRadixes[] = {
    {"", 10, "0123456789"},
    {"0", 8, "01234567"},
    {"0x", 16, "0123456789abcdefABCDEF"},
    {"0b", 2, "01"},
};

// Integers of every length up to well past 64 bits, in every radix, as
// strtoul gives them: ULONG_MAX once the value does not fit.
TEST(ScannerNumbers, IntegersAreThePlatformConversion) {
  YScanner *scanner = y_scanner_new(nullptr);
  YScannerSettings settings = *scanner->settings;
  y_scanner_destroy(scanner);
  // Binary numbers are off by default, and "0b" would otherwise end in an error.
  settings.read_binary = 1;
  // A fixed seed repeats the same numbers on each run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  for (const Radix &radix : kRadixes) {
    // Right for two radixes: 64 ones in binary, and in octal a 1 with 21 sevens, which is 1 + 63
    // bits. For decimal and hexadecimal it yields an empty string, so the lists below must replace
    // it.
    std::vector<std::string> digits = {
        // 2^64 - 1 and 2^64 in each radix, and longer.
        std::string(radix.base == 2 ? 64 : radix.base == 8 ? 1 : 0, '1') +
            std::string(radix.base == 8 ? 21 : 0, '7'),
    };
    // The values around the limit, one below it, and shorter and longer numbers with the same
    // leading digits, where a check for overflow could go wrong by one digit.
    if (radix.base == 10)
      digits = {"18446744073709551615", "18446744073709551616",
                "18446744073709551614", "99999999999999999999",
                "1844674407370955161", "184467440737095516150"};
    if (radix.base == 16)
      digits = {"ffffffffffffffff", "FFFFFFFFFFFFFFFF0", "10000000000000000"};
    // Octal 2 followed by zeros, 2 * 8^21, is 2^64, the first value that does not fit.
    if (radix.base == 8) digits.push_back("2000000000000000000000");
    if (radix.base == 2) digits.push_back("1" + std::string(64, '0'));
    const std::size_t count = std::strlen(radix.digits);
    for (std::size_t length = 1; length <= 70; ++length) {
      for (int n = 0; n < 40; ++n) {
        // The leading digit is never 0. A decimal number would otherwise read as octal, and the
        // intended length would not be the number of significant digits.
        std::string d(1, radix.digits[1 + random() % (count - 1)]);
        while (d.size() < length) d += radix.digits[random() % count];
        digits.push_back(d);
      }
    }
    std::vector<std::string> texts;
    for (const std::string &d : digits) texts.push_back(radix.prefix + d);
    const std::vector<YTokenData> values =
        number_values(texts, Y_TOKEN_INT, &settings);
    ASSERT_EQ(values.size(), texts.size());
    // The reference conversion gets the digits without their prefix and the base as an argument,
    // so it does not depend on strtoul knowing the prefix.
    for (std::size_t i = 0; i < digits.size(); ++i)
      ASSERT_EQ(values[i].as_number,
                std::strtoul(digits[i].c_str(), nullptr, radix.base))
          << texts[i];
  }
}

// Each text read as a float gives y_strtod's value bit for bit.
void expect_floats_as_y_strtod(const std::vector<std::string> &texts) {
  const std::vector<YTokenData> values = number_values(texts, Y_TOKEN_FLOAT, nullptr);
  ASSERT_EQ(values.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double expected = y_strtod(texts[i].c_str(), nullptr);
    // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 for the same value.
    ASSERT_EQ(std::memcmp(&values[i].as_float, &expected, sizeof expected), 0)
        << texts[i] << " read as " << values[i].as_float << ", not "
        << expected;
  }
}

// Every float of at most four digits, with its point anywhere or nowhere,
// and every exponent from -23 to 23 in the spellings the grammar takes.
TEST(ScannerNumbers, ShortFloatsMatchYStrtodBitForBit) {
  // The empty entry stands for no exponent. With the 47 plain ones and the five unusual spellings
  // below there are 53.
  std::vector<std::string> exponents = {""};
  for (int e = -23; e <= 23; ++e)
    exponents.push_back((e < 0 ? "e-" : "e") + std::to_string(e < 0 ? -e : e));
  for (const char *e : {"E+7", "e+0", "e-007", "e00022", "E-00023"})
    exponents.push_back(e);
  std::vector<std::string> texts;
  for (int length = 1; length <= 4; ++length) {
    int limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    for (int n = 0; n < limit; ++n) {
      std::string digits = std::to_string(n);
      // Leading zeros are restored, because to_string drops them: 7 at length 3 becomes "007".
      digits.insert(0, static_cast<std::size_t>(length) - digits.size(), '0');
      // -1 means no point, 0 puts it in front and length behind: ".007", "0.07", "00.7" and "007."
      // for the digits 007.
      for (int point = -1; point <= length; ++point) {
        std::string body = digits;
        if (point >= 0) body.insert(static_cast<std::size_t>(point), ".");
        // Digits with neither point nor exponent would be an integer token, so that one
        // combination is left out. About 3.46 million texts remain.
        for (const std::string &e : exponents)
          if (point >= 0 || !e.empty()) texts.push_back(body + e);
      }
    }
  }
  expect_floats_as_y_strtod(texts);
}

// Floats at the edges of what a double holds exactly, and longer ones.
TEST(ScannerNumbers, LongFloatsMatchYStrtodBitForBit) {
  // 9007199254740992 is 2^53; the next integer has no double of its own. 10^22 is the largest
  // power of ten that a double holds exactly, hence the exponents 22 and 23. The rest are long
  // digit strings, zeros with huge exponents, and values at or beyond the range of a double.
  std::vector<std::string> texts = {
      "9007199254740992.0",   "9007199254740993.0",    "9007199254740992e22",
      "9007199254740993e-22", "9007199254740991e-23",  "1e22", "1e23", "1e-22",
      "1e-23",                "0.0000000000000000000001",
      "0.00000000000000000000001",  "1234567890123456789.0",
      "12345678901234567890.0",     "0.1234567890123456789",
      "00000000000000000000000000001.5", "1.5000000000000000000000000000",
      "0e99999", "0e999999", "0.000e-5", "4.35", "0.1", "0.3", "1.7976931348623157e308",
      "2.2250738585072014e-308", "4.9e-324", "1e-400", "1e400", "123456.789e-3",
  };
  std::mt19937 random(19700101);
  const auto digits = [&](std::size_t n) {
    std::string d;
    while (d.size() < n) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  for (int n = 0; n < 100000; ++n) {
    // Zero to 19 digits on each side of the point, so either part may be empty.
    const std::string whole = digits(random() % 20);
    const std::string fraction = digits(random() % 20);
    std::string text = whole + "." + fraction;
    // A lone point is an error token and not a float, so the case with both parts empty is
    // replaced.
    if (whole.empty() && fraction.empty()) text = "0.";
    // Half of the texts get an exponent, of either sign and with a size from 0 to 39.
    if (random() % 2)
      text += (random() % 2 ? "e-" : "e") + std::to_string(random() % 40);
    texts.push_back(text);
  }
  expect_floats_as_y_strtod(texts);
}

// ---- the end of input -------------------------------------------------------

TEST(ScannerEndOfInput, NoInputAndEmptyInputEndAtOnce) {
  YScanner *scanner = y_scanner_new(nullptr);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  // A null text is accepted together with a length of zero. Setting an input also clears the
  // current token, as the next line checks.
  y_scanner_input_text(scanner, nullptr, 0);
  EXPECT_EQ(y_scanner_cur_token(scanner), Y_TOKEN_NONE);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  // The end of a text takes up no position, unlike the end of a descriptor, which counts one.
  EXPECT_EQ(y_scanner_cur_position(scanner), 0u);
  // The length decides and not the bytes: with zero nothing of the text is read.
  y_scanner_input_text(scanner, "ignored", 0);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  y_scanner_destroy(scanner);
}

// Once a NUL has ended the input, nothing behind it is read, whatever is
// read next and however often.
TEST(ScannerEndOfInput, ANulEndsTextInputForGood) {
  // The lengths are given explicitly because the std::string constructor would otherwise stop at
  // the first NUL. The last literal is written in two pieces, as \0 followed by 34 would be one
  // octal escape.
  const struct {
    std::string input;
    std::vector<Tok> before;
  } cases[] = {
      {std::string("ab\0cd", 5), {Id("ab")}},
      {std::string("\0cd", 3), {}},
      {std::string("\"ab\0cd\"", 7), {Err(Y_SCAN_ERROR_UNTERMINATED_STRING)}},
      {std::string("\"a\\\0\"b\"", 7), {Err(Y_SCAN_ERROR_UNTERMINATED_STRING)}},
      {std::string("/* a\0 */ b", 10), {Err(Y_SCAN_ERROR_UNTERMINATED_COMMENT)}},
      {std::string("12\0" "34", 5), {Int(12)}},
  };
  for (const auto &c : cases) {
    YScanner *scanner = y_scanner_new(nullptr);
    std::vector<Tok> expected = c.before;
    expected.push_back(Eof());
    EXPECT_EQ(scan_text(scanner, c.input), expected);
    // Gets and peeks alternate, so the end has to hold both when read directly and when taken from
    // the look-ahead.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
      EXPECT_EQ(y_scanner_peek_next_token(scanner), Y_TOKEN_EOF);
    }
    y_scanner_destroy(scanner);
  }
}

// ---- descriptor input -------------------------------------------------------

TEST(ScannerFileInput, TokensAcrossReadBlocks) {
  // The identifier straddles the first 4000-byte block.
  const std::string content = std::string(3997, ' ') + "abcdef 0x10 'q'\n";
  // The 3997 blanks leave room for "abc" in the first block, and "def" starts the second.
  TempFile file(content);
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_file(scanner, file.fd());
  EXPECT_EQ(scan_all(scanner),
            (std::vector<Tok>{Id("abcdef"), Int(16), Str("q"), Eof()}));
  EXPECT_EQ(y_scanner_cur_line(scanner), 2u);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  y_scanner_destroy(scanner);
}

// The loop stops once the end of input has been stored, so the last slot is the end; the limit of
// 100 only guards against a scanner that never gets there.
std::vector<Slot> slots_to_end(YScanner *scanner) {
  std::vector<Slot> slots;
  for (int i = 0; i < 100; ++i) {
    y_scanner_get_next_token(scanner);
    slots.push_back({token_of(scanner->token, scanner->value),
                     y_scanner_cur_line(scanner),
                     y_scanner_cur_position(scanner)});
    if (y_scanner_eof(scanner)) break;
  }
  return slots;
}

// Each kind of token, read from a descriptor with the first 4000-byte
// block ending after each of its characters in turn, reads as it does from
// memory, with the same lines and positions. (Only the end differs: the
// end of a descriptor is read as a NUL, which counts a position.)
TEST(ScannerFileInput, TokensSplitByABlockReadAsFromMemory) {
  const std::string samples[] = {
      "identifier_9", "1234567", "0x1fAb", "12.5e+3", "'one\ntwo'",
      "\"a\\tb\\101\\q\n\"", "/* x *y\n **/", "# line\n", "/* open",
      "'open"};
  const std::vector<std::pair<const char *, void (*)(YScannerSettings *)>>
      settings = {
          {"defaults", [](YScannerSettings *) {}},
          {"comments kept",
           [](YScannerSettings *s) {
             s->drop_block_comments = 0;
             s->drop_line_comments = 0;
           }},
          {"caller's sets, identifiers across lines",
           [](YScannerSettings *s) {
             // Only the blank is skipped, so a line feed is either part of an identifier or a
             // token. The identifier at the end then takes in the line feed after z9, and line
             // counting inside identifiers is tested as well.
             s->skip_chars = " ";
             s->identifier_nth_chars = "abcdefghijklmnopqrstuvwxyz_019\n";
           }},
      };
  for (const auto &[what, change] : settings) {
    SCOPED_TRACE(what);
    YScanner *scanner = y_scanner_new(nullptr);
    change(scanner->settings);
    for (const std::string &sample : samples) {
      // At least one character lies on each side of the boundary. For "1234567" and k = 3 there
      // are 3997 blanks, "123" ends the first block and "4567" starts the second.
      for (std::size_t k = 1; k < sample.size(); ++k) {
        const std::string content =
            std::string(4000 - k, ' ') + sample + " z9\n";
        SCOPED_TRACE(sample + " split after " + std::to_string(k));
        y_scanner_input_text(scanner, content.data(),
                             static_cast<unsigned int>(content.size()));
        // The same scanner reads the content from memory first, which gives the reference for the
        // descriptor.
        std::vector<Slot> from_memory = slots_to_end(scanner);
        TempFile file(content);
        y_scanner_input_file(scanner, file.fd());
        std::vector<Slot> from_file = slots_to_end(scanner);
        ASSERT_FALSE(from_file.empty());
        // The last slots are compared by token and line alone and then removed from both lists,
        // because their positions differ by the NUL; the remaining slots must match exactly.
        EXPECT_EQ(from_file.back().tok, Eof());
        EXPECT_EQ(from_file.back().line, from_memory.back().line);
        from_file.pop_back();
        from_memory.pop_back();
        EXPECT_EQ(from_file, from_memory);
      }
    }
    y_scanner_destroy(scanner);
  }
}

// Without identifier_nth_chars nothing after an identifier-start character
// is looked at, so the descriptor is not read ahead of the token (a reader
// at a terminal would wait for the next line first).
TEST(ScannerFileInput, AnIdentifierStartWithoutContinuationsReadsNoFurther) {
  TempFile file("x");
  YScanner *scanner = y_scanner_new(nullptr);
  scanner->settings->identifier_nth_chars = nullptr;
  y_scanner_input_file(scanner, file.fd());
  EXPECT_EQ(y_scanner_get_next_token(scanner), 'x');
  // The end of the file has not been met yet, as the descriptor would then have been given up and
  // input_fd would be -1.
  EXPECT_EQ(scanner->input_fd, file.fd());
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  EXPECT_EQ(y_scanner_cur_position(scanner), 2u);  // the end reads as a NUL
  y_scanner_destroy(scanner);
}

TEST(ScannerFileInput, PipeInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char content[] = "key = \"value\" # c\nn = 3\n";
  // The text is small enough to fit into the pipe's buffer, so writing it before anyone reads does
  // not block.
  ASSERT_EQ(write(fds[1], content, sizeof content - 1),
            static_cast<ssize_t>(sizeof content - 1));
  // Without this the scanner would wait for more data after the last token instead of seeing the
  // end.
  close(fds[1]);
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_file(scanner, fds[0]);
  EXPECT_EQ(scan_all(scanner), (std::vector<Tok>{Id("key"), Ch('='),
                                                 Str("value"), Ch('n'),
                                                 Ch('='), Int(3), Eof()}));
  y_scanner_destroy(scanner);
  close(fds[0]);
}

TEST(ScannerFileInput, SwitchingToTextGivesBackWhatWasNotConsumed) {
  TempFile file("alpha beta gamma");
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_file(scanner, file.fd());
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_IDENTIFIER);
  // Reads "beta" into the look-ahead, which is dropped unseen when the input changes below.
  EXPECT_EQ(y_scanner_peek_next_token(scanner), Y_TOKEN_IDENTIFIER);
  // The peeked "beta" counts as consumed; the blank after it was only seen.
  y_scanner_input_text(scanner, "x", 1);
  // "alpha beta" is 10 bytes long. The short file had already been read in one block, so the
  // offset must have been moved back from its end.
  EXPECT_EQ(file.offset(), 10);
  // The switch gives up the buffer and the descriptor, so that later reads cannot return old
  // bytes.
  EXPECT_EQ(scanner->buffer, nullptr);
  EXPECT_EQ(scanner->input_fd, -1);
  EXPECT_EQ(y_scanner_get_next_token(scanner), 'x');
  // The descriptor reads on from there.
  y_scanner_input_file(scanner, file.fd());
  // Only what follows "beta" is left, which shows that nothing was lost or read twice across the
  // switch.
  EXPECT_EQ(scan_all(scanner), (std::vector<Tok>{Id("gamma"), Eof()}));
  y_scanner_destroy(scanner);
}

TEST(ScannerFileInput, SyncOnAPipeKeepsTheBufferAndClearsErrno) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab cd", 5), 5);
  close(fds[1]);
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_file(scanner, fds[0]);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_IDENTIFIER);
  // A stale value makes the clearing visible; with errno already 0 the check below would prove
  // nothing.
  errno = EBADF;
  y_scanner_sync_file_offset(scanner);
  EXPECT_EQ(errno, 0);
  // A pipe cannot be moved back, so the bytes read ahead exist only in the buffer. Had the failed
  // synchronisation dropped it, "cd" would be gone.
  EXPECT_EQ(scan_all(scanner), (std::vector<Tok>{Id("cd"), Eof()}));
  y_scanner_destroy(scanner);
  close(fds[0]);
}

TEST(ScannerFileInput, ANulEndsDescriptorInputJustAfterIt) {
  const struct {
    std::string content;
    std::vector<Tok> before;
    // It counts the bytes up to and including the NUL: "ab" and the NUL make 3, and 3999 blanks,
    // the q and the NUL make 4001.
    off_t offset;  // of the descriptor once the input has ended
  } cases[] = {
      {std::string("ab\0cd", 5), {Id("ab")}, 3},
      // A string that goes on after an escaped NUL, with no input left.
      {std::string("\"a\\\0b\"", 6), {Err(Y_SCAN_ERROR_UNTERMINATED_STRING)}, 4},
      // A NUL that starts the second block.
      {std::string(3999, ' ') + "q" + std::string("\0zz", 3), {Ch('q')}, 4001},
      // A NUL inside a number: the synchronisation leaves no buffer to
      // read the rest of the number from.
      {std::string(".\0z", 3), {Err(Y_SCAN_ERROR_DIGIT_BEYOND_RADIX)}, 2},
  };
  for (const auto &c : cases) {
    TempFile file(c.content);
    YScanner *scanner = y_scanner_new(nullptr);
    y_scanner_input_file(scanner, file.fd());
    std::vector<Tok> expected = c.before;
    expected.push_back(Eof());
    EXPECT_EQ(scan_all(scanner), expected);
    EXPECT_EQ(file.offset(), c.offset);
    // Reading once more at the end must not touch the descriptor, so the offset is checked a
    // second time.
    EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
    EXPECT_EQ(file.offset(), c.offset);
    y_scanner_destroy(scanner);
  }
}

TEST(ScannerFileInput, AReadErrorEndsTheInput) {
  // A directory can be opened for reading, but read() on it fails, which gives a dependable read
  // error without special devices.
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_file(scanner, fd);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  // The failed descriptor is given up, so the next call reports the end again without another
  // attempt to read.
  EXPECT_EQ(scanner->input_fd, -1);
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
  y_scanner_destroy(scanner);
  close(fd);
}

// ---- random input -------------------------------------------------------------

// Bytes 1-255, so that the whole input is scanned (a NUL would end it).
std::string random_bytes(std::size_t size, unsigned int seed) {
  std::mt19937 generator(seed);
  // The distribution is over int because the standard does not define it for character types; the
  // result is narrowed afterwards.
  std::uniform_int_distribution<int> byte(1, 255);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(byte(generator));
  return bytes;
}

// Turns the flags on together, including pairs that overlap such as read_float and int_as_float,
// so that random input meets combinations the table of single changes does not cover.
void set_every_flag(YScannerSettings *s) {
  s->match_case = s->drop_block_comments = s->drop_line_comments = 1;
  s->read_block_comments = s->read_identifiers = 1;
  s->read_one_char_identifiers = s->read_null_identifier = 1;
  s->identifiers_as_symbols = s->read_binary = s->read_octal = 1;
  s->read_float = s->read_hex = s->read_dollar_hex = 1;
  s->read_single_quoted = s->read_double_quoted = 1;
  s->radix_numbers_as_int = s->int_as_float = s->identifier_as_string = 1;
  s->char_as_token = s->symbol_as_token = s->fall_back_to_scope_0 = 1;
}

// Scans to the end and checks what an independent count of the input says:
// every byte is consumed once, so the line ends at 1 + the line feeds.
void expect_scan_ends(YScanner *scanner, const std::string &input) {
  std::size_t tokens = 0;
  YTokenKind kind;
  do {
    kind = y_scanner_get_next_token(scanner);
    ++tokens;
  } while (kind != Y_TOKEN_EOF && tokens <= input.size() + 1);
  EXPECT_EQ(kind, Y_TOKEN_EOF);
  EXPECT_EQ(y_scanner_cur_line(scanner),
            1 + static_cast<unsigned int>(
                    std::count(input.begin(), input.end(), '\n')));
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_EOF);
}

TEST(ScannerRandomInput, RandomBytesEndWithEndOfInput) {
  // Three mebibytes, from a fixed seed so that a failure can be repeated.
  const std::string input = random_bytes(3 << 20, 20240917);
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_text(scanner, input.data(),
                       static_cast<unsigned int>(input.size()));
  expect_scan_ends(scanner, input);

  TempFile file(input);
  // The same bytes now arrive block by block, with tokens cut wherever a block happens to end.
  y_scanner_input_file(scanner, file.fd());
  expect_scan_ends(scanner, input);
  y_scanner_destroy(scanner);

  scanner = y_scanner_new(nullptr);
  // Copied while the scanner still exists, then passed to a new scanner below so that it starts
  // with the flags already on.
  YScannerSettings every_flag = *scanner->settings;
  y_scanner_destroy(scanner);
  set_every_flag(&every_flag);
  scanner = y_scanner_new(&every_flag);
  // One-character identifiers are on, so a lone a or b occurs often in random bytes. With scope 1
  // current, b is found directly and a only through the fallback to scope 0. Their values become
  // token kinds and cannot be mistaken for the end of input.
  y_scanner_scope_add_symbol(scanner, 0, "a", reinterpret_cast<void *>(300));
  y_scanner_scope_add_symbol(scanner, 1, "b", reinterpret_cast<void *>(301));
  y_scanner_set_scope(scanner, 1);
  y_scanner_input_text(scanner, input.data(),
                       static_cast<unsigned int>(input.size()));
  expect_scan_ends(scanner, input);
  y_scanner_destroy(scanner);
}

}  // namespace
