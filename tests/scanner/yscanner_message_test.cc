// Scanner diagnostics: errors and warnings through the default and a custom
// handler, and the composed message about an unexpected token.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Two reports are equal only when text and severity both match, so comparing whole lists also
// checks how many reports were made and in which order.
struct Report {
  std::string message;
  bool is_error;
  bool operator==(const Report &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Report &r) {
  return out << (r.is_error ? "error: " : "warning: ") << r.message;
}

// The handler gets no pointer to the fixture, so this global leads it to the list of the live
// ReportingScanner. It is null when none exists, and a second live fixture would take the pointer
// over, so keep one at a time.
std::vector<Report> *reports = nullptr;

// Dereferences reports unchecked, so it may run only while a ReportingScanner is alive. The text
// is copied into a std::string and does not depend on how long message stays valid.
void record_report(YScanner *, const char *message, int is_error) {
  reports->push_back({message, is_error != 0});
}

// The value 300 lies above Y_TOKEN_LAST, which the cases below print as 270. With symbol_as_token
// on, "kw" therefore has the token kind 300, and a case that expects 301 gets a different symbol.
void *const kKeyword = reinterpret_cast<void *>(std::uintptr_t{300});

// A scanner whose current token is the first of input, with the symbol "kw"
// known, reporting into a list of its own.
class ReportingScanner {
 public:
  // The order matters: the settings must change before the first token is read, and the handler
  // goes in after that read, so the list holds just what the test itself provokes.
  explicit ReportingScanner(const std::string &input,
                            std::function<void(YScannerSettings *)> change = {})
      : input_(input) {
    scanner_ = y_scanner_new(nullptr);
    // An empty std::function throws when called, so a case without a change has to skip the call.
    if (change) change(scanner_->settings);
    y_scanner_scope_add_symbol(scanner_, 0, "kw", kKeyword);
    // The scanner is given the member copy and not the parameter, so the bytes stay in place for
    // the whole life of the fixture, even when the caller passed a temporary.
    y_scanner_input_text(scanner_, input_.data(),
                         static_cast<unsigned int>(input_.size()));
    y_scanner_get_next_token(scanner_);
    scanner_->msg_handler = record_report;
    reports = &reports_;
  }
  ~ReportingScanner() {
    // The scanner goes first, while the list and the input still exist; the members themselves are
    // destroyed only after this body.
    y_scanner_destroy(scanner_);
    reports = nullptr;
  }
  YScanner *get() const { return scanner_; }
  const std::vector<Report> &reports_made() const { return reports_; }

 private:
  std::string input_;
  YScanner *scanner_;
  std::vector<Report> reports_;
};

// ---- the default handler ---------------------------------------------------

TEST(ScannerMessages, DefaultHandlerWritesNameLineAndMessageToStandardOutput) {
  YScanner *scanner = y_scanner_new(nullptr);
  y_scanner_input_text(scanner, "\n\nfoo", 5);
  y_scanner_get_next_token(scanner);
  scanner->input_name = "cfg";
  ytest::FdCapture out(1);
  y_scanner_unexp_token(scanner, '=', nullptr, nullptr, nullptr, nullptr, TRUE);
  y_scanner_warn(scanner, "%d %s", 7, "warned");
  // Without an input name the handler writes "<input>" in its place, as the last expected line
  // shows.
  scanner->input_name = nullptr;
  y_scanner_error(scanner, "no name");
  EXPECT_EQ(out.finish(),
            "cfg:3: error: unexpected identifier `foo', expected character `='\n"
            "cfg:3: 7 warned\n"
            "<input>:3: error: no name\n");
  // The unexpected token, reported with is_error TRUE, and the plain error count; the warning
  // between them does not.
  EXPECT_EQ(scanner->error_count, 2u);
  y_scanner_destroy(scanner);
}

TEST(ScannerMessages, CustomHandlerAndNoHandler) {
  ReportingScanner scanner("x");
  y_scanner_error(scanner.get(), "e%d", 1);
  y_scanner_warn(scanner.get(), "w%d", 2);
  EXPECT_EQ(scanner.reports_made(),
            (std::vector<Report>{{"e1", true}, {"w2", false}}));
  EXPECT_EQ(scanner.get()->error_count, 1u);

  // With no handler nothing is written or recorded, yet errors still count: 1 from above, plus
  // y_scanner_error, plus the unexpected token makes 3. The dropped warning leaves the count
  // alone.
  scanner.get()->msg_handler = nullptr;
  ytest::FdCapture out(1);
  y_scanner_error(scanner.get(), "counted");
  y_scanner_warn(scanner.get(), "dropped");
  y_scanner_unexp_token(scanner.get(), Y_TOKEN_NONE, nullptr, nullptr, nullptr,
                        nullptr, TRUE);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(scanner.get()->error_count, 3u);
  EXPECT_EQ(scanner.reports_made().size(), 2u);
}

// ---- composed messages -------------------------------------------------------

struct UnexpCase {
  std::string input;                               // its first token is current
  std::function<void(YScannerSettings *)> change;  // may be empty
  YTokenKind expected_token;
  // Replaces the word "identifier" in the message: with "name", foo is described as an "invalid
  // name `foo'". Null keeps the standard word.
  const char *identifier_spec;
  // Does the same for the word "symbol", both for the token found and, as with "keyword", for the
  // token expected.
  const char *symbol_spec;
  // Quoted after the noun when given, as in "invalid symbol `kw'". When null the message says just
  // "invalid symbol", because the name is not taken from the input.
  const char *symbol_name;
  // Appended after " - ". Null and the empty string both add nothing, not even the dash.
  const char *message;
  std::string text;
};

void symbols_as_tokens(YScannerSettings *s) { s->symbol_as_token = 1; }

// Text tokens and symbols of the expected sort read as "invalid X, expected valid X" and others as
// "unexpected X, expected Y", while a character stays "unexpected" even when it equals the
// expected one. Y_TOKEN_NONE as the expected kind leaves out the "expected" half.
TEST(ScannerMessages, UnexpectedTokenDescriptions) {
  // Long enough to be cut: the expected text keeps 37 of the 60 letters and still ends in a quote.
  const std::string sixty(60, 's');
  const std::vector<UnexpCase> cases = {
      {"foo", {}, '=', nullptr, nullptr, nullptr, nullptr,
       "unexpected identifier `foo', expected character `='"},
      {"foo", {}, Y_TOKEN_IDENTIFIER, "name", nullptr, nullptr, nullptr,
       "invalid name `foo', expected valid name"},
      {"foo", [](YScannerSettings *s) { s->read_null_identifier = 1; },
       Y_TOKEN_NONE, "key", nullptr, nullptr, "", "unexpected key `foo'"},
      {"NULL", [](YScannerSettings *s) { s->read_null_identifier = 1; },
       Y_TOKEN_IDENTIFIER_NULL, nullptr, nullptr, nullptr, nullptr,
       "invalid identifier `NULL', expected valid identifier"},
      {"\"abc", {}, Y_TOKEN_INT, nullptr, nullptr, nullptr, "in section",
       "scanner: unterminated string constant - in section"},
      {"", {}, Y_TOKEN_STRING, nullptr, nullptr, nullptr, nullptr,
       "unexpected end of file, expected string constant"},
      {"\"\"", {}, Y_TOKEN_INT, nullptr, nullptr, nullptr, nullptr,
       "unexpected empty string constant \"\", expected number (integer)"},
      {"'x'", {}, Y_TOKEN_STRING, nullptr, nullptr, nullptr, "m",
       "invalid string constant \"x\", expected valid string constant - m"},
      {"\"" + sixty + "\"", {}, Y_TOKEN_NONE, nullptr, nullptr, nullptr, nullptr,
       "unexpected string constant \"" + std::string(37, 's') + "\""},
      {"2.5", {}, Y_TOKEN_NONE, nullptr, nullptr, nullptr, nullptr,
       "unexpected number `2.500'"},
      {"0x1F", {}, Y_TOKEN_FLOAT, nullptr, nullptr, nullptr, nullptr,
       "unexpected number `31', expected number (float)"},
      {"\a", {}, Y_TOKEN_NONE, nullptr, nullptr, nullptr, nullptr,
       "unexpected character `\\7'"},
      {"\x80 \xE4", {}, '\a', nullptr, nullptr, nullptr, nullptr,
       "unexpected character `\\200', expected character `\\7'"},
      {"\xE4", {}, 0xE4, nullptr, nullptr, nullptr, nullptr,
       "unexpected character `\xE4', expected character `\xE4'"},
      {"=", [](YScannerSettings *s) { s->char_as_token = 0; }, Y_TOKEN_SYMBOL,
       nullptr, "keyword", nullptr, nullptr,
       "unexpected character `=', expected keyword"},
      {"/**/", [](YScannerSettings *s) { s->drop_block_comments = 0; },
       Y_TOKEN_EOF, nullptr, nullptr, nullptr, nullptr,
       "unexpected comment, expected (unknown) token <0>"},
      {"kw", {}, Y_TOKEN_SYMBOL, nullptr, nullptr, "kw", nullptr,
       "invalid symbol `kw', expected valid symbol"},
      {"kw", {}, Y_TOKEN_IDENTIFIER, nullptr, "option", nullptr, nullptr,
       "unexpected option, expected identifier"},
      {"kw", symbols_as_tokens, 301, nullptr, nullptr, nullptr, nullptr,
       "invalid symbol, expected valid symbol"},
      {"kw", symbols_as_tokens, Y_TOKEN_EOF, nullptr, "word", "kw", nullptr,
       "unexpected word `kw', expected valid word"},
      {"7", symbols_as_tokens, 301, nullptr, nullptr, nullptr, nullptr,
       "unexpected number `7', expected symbol"},
      {"7", {}, 301, nullptr, nullptr, nullptr, nullptr,
       "unexpected number `7', expected (unknown) token <301>"},
  };
  for (const UnexpCase &c : cases) {
    SCOPED_TRACE(c.input);
    // Each case runs as a warning and as an error. The text must be the same, and just the flag
    // and the error count may differ.
    for (int is_error = 0; is_error <= 1; ++is_error) {
      // A fresh fixture per pass starts the error count at zero. The previous one is already
      // destroyed here, which matters because its destructor clears the global list pointer.
      ReportingScanner scanner(c.input, c.change);
      y_scanner_unexp_token(scanner.get(), c.expected_token, c.identifier_spec,
                            c.symbol_spec, c.symbol_name, c.message, is_error);
      EXPECT_EQ(scanner.reports_made(),
                (std::vector<Report>{{c.text, is_error != 0}}));
      EXPECT_EQ(scanner.get()->error_count, static_cast<unsigned int>(is_error));
    }
  }
}

TEST(ScannerMessages, CutStringDescriptionsStayClosed) {
  // The description is 18 characters plus the letters: 17 for the words and the opening quote, one
  // for the closing quote. So 36 gives 54 and 37 gives 55, both whole, while 38 gives 56 and is
  // cut, as is 60.
  for (int length : {36, 37, 38, 60}) {
    ReportingScanner scanner("'" + std::string(length, 'q') + "'");
    y_scanner_unexp_token(scanner.get(), Y_TOKEN_NONE, nullptr, nullptr,
                          nullptr, nullptr, TRUE);
    const std::string description =
        scanner.reports_made().at(0).message.substr(std::string("unexpected ").size());
    const std::string full = "string constant \"" + std::string(length, 'q') + "\"";
    // A cut description keeps its first 54 characters and gets a new closing quote, 55 in all.
    // Lengths 38 and 60 therefore both show 37 letters.
    EXPECT_EQ(description, full.size() <= 55
                               ? full
                               : full.substr(0, 54) + "\"");
    EXPECT_LE(description.size(), 55u);
  }
}

TEST(ScannerMessages, TokensWithoutATextOfTheirOwn) {
  const struct {
    YTokenKind token;
    // Read for Y_TOKEN_ERROR rows only. The code 99 stands for one with no text of its own, which
    // must fall back to "unknown error".
    unsigned int error;
    bool symbol_as_token;
    const char *text;
  } cases[] = {
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_UNKNOWN, false, "scanner: unknown error"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_EOF, false, "scanner: unexpected end of file"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_UNTERMINATED_STRING, false,
       "scanner: unterminated string constant"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_UNTERMINATED_COMMENT, false,
       "scanner: unterminated comment"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_NON_DIGIT, false,
       "scanner: non digit in constant"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_DIGIT_BEYOND_RADIX, false,
       "scanner: digit is beyond radix"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_FLOAT_RADIX, false,
       "scanner: invalid radix for floating constant"},
      {Y_TOKEN_ERROR, Y_SCAN_ERROR_MALFORMED_FLOAT, false,
       "scanner: malformed floating constant"},
      {Y_TOKEN_ERROR, 99, false, "scanner: unknown error"},
      {Y_TOKEN_LAST, 0, false, "unexpected (unknown) token <270>"},
      {400, 0, false, "unexpected (unknown) token <400>"},
      {400, 0, true, "unexpected symbol"},
  };
  for (const auto &c : cases) {
    // Empty input makes the end of input the current token; its kind and value are then
    // overwritten by hand, which reaches states that no text would easily produce.
    ReportingScanner scanner("");
    // Decides how a kind above Y_TOKEN_LAST is described: 400 is a symbol when the flag is on and
    // an unknown token when it is off.
    scanner.get()->settings->symbol_as_token = c.symbol_as_token;
    scanner.get()->token = c.token;
    scanner.get()->value.as_error = c.error;
    // An error token ignores the expected kind.
    y_scanner_unexp_token(scanner.get(),
                          c.token == Y_TOKEN_ERROR ? Y_TOKEN_INT : Y_TOKEN_NONE,
                          nullptr, nullptr, nullptr, nullptr, TRUE);
    EXPECT_EQ(scanner.reports_made(), (std::vector<Report>{{c.text, true}}));
  }
}

// ---- failures -------------------------------------------------------------------

TEST(ScannerMessages, ChecksOfTheReportingCalls) {
  // Shared by the calls with a missing format, so the checks after the loop can show that rejected
  // calls neither counted an error nor reached the handler.
  ReportingScanner scanner("x");
  const char *no_format = nullptr;
  // Missing formats on purpose, which the compiler rightly questions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  const struct {
    // The function and the expression that the log of the failed check has to name.
    const char *function;
    const char *expression;
    std::function<void()> call;
  } cases[] = {
      {"y_scanner_error", "scanner != NULL",
       [] { y_scanner_error(nullptr, "x"); }},
      {"y_scanner_error", "format != NULL",
       [&] { y_scanner_error(scanner.get(), no_format); }},
      {"y_scanner_warn", "scanner != NULL", [] { y_scanner_warn(nullptr, "x"); }},
      {"y_scanner_warn", "format != NULL",
       [&] { y_scanner_warn(scanner.get(), no_format); }},
      {"y_scanner_unexp_token", "scanner != NULL",
       [] {
         y_scanner_unexp_token(nullptr, Y_TOKEN_NONE, nullptr, nullptr, nullptr,
                               nullptr, TRUE);
       }},
      {"y_scanner_msg_handler", "scanner != NULL",
       [&] {
         // A new scanner still has the default handler, whose own check is wanted here; the
         // fixture's handler has been replaced by record_report.
         YScanner *fresh = y_scanner_new(nullptr);
         fresh->msg_handler(nullptr, "x", TRUE);
         y_scanner_destroy(fresh);
       }},
  };
#pragma GCC diagnostic pop
  for (const auto &c : cases) {
    // A new recorder for each call keeps one call's failed check from being counted for the next.
    ytest::LogRecorder recorder;
    ytest::FdCapture out(1);
    c.call();
    EXPECT_EQ(out.finish(), "");
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "yscanner", c.function,
                                      c.expression));
  }
  EXPECT_EQ(scanner.get()->error_count, 0u);
  EXPECT_TRUE(scanner.reports_made().empty());
}

TEST(ScannerMessagesDeathTest, ReportingBeforeAnyTokenIsFatal) {
  // The statement runs in a child process, so the abort does not end the test run. The pattern is
  // matched against standard error, and [0-9]+ keeps it independent of where the check stands in
  // the source.
  EXPECT_DEATH(
      {
        YScanner *scanner = y_scanner_new(nullptr);
        y_scanner_unexp_token(scanner, Y_TOKEN_NONE, nullptr, nullptr, nullptr,
                              nullptr, TRUE);
      },
      "\nYarvo-ERROR \\*\\*: file yscanner: line [0-9]+ "
      "\\(y_scanner_unexp_token\\): should not be reached\naborting\\.\\.\\.\n$");
}

}  // namespace
