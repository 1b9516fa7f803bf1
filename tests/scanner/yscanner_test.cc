// The scanner object: settings, initial state, symbols in scopes, the
// argument checks and the file-mode query.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// The word after the four character-set pointers.
std::uint32_t flag_word(const YScannerSettings *settings) {
  // Bit-fields have no address, so the flags are read as raw bytes. The bit numbers expected below
  // hold for a platform that places the first bit-field in the lowest bit.
  std::uint32_t word;
  // With 8-byte pointers the flags start at byte 32. memcpy avoids reading the structure through a
  // pointer of another type.
  std::memcpy(&word, reinterpret_cast<const char *>(settings) + 4 * sizeof(char *),
              sizeof word);
  return word;
}

TEST(ScannerSettings, DefaultsAreTheDocumentedRecord) {
  YScanner *scanner = y_scanner_new(nullptr);
  const YScannerSettings *s = scanner->settings;
  EXPECT_STREQ(s->skip_chars, " \t\r\n");
  EXPECT_STREQ(s->identifier_first_chars,
               "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Built in the exact order of the default string, since the two are compared as whole strings
  // and not as sets.
  std::string nth = "abcdefghijklmnopqrstuvwxyz_0123456789"
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xDF";
  // 0xF7 and, in the next loop, 0xD7 are the division and multiplication signs of ISO 8859-1. They
  // are not letters, so they cannot continue an identifier.
  for (int c = 0xE0; c <= 0xFF; ++c)
    if (c != 0xF7) nth += static_cast<char>(c);
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) nth += static_cast<char>(c);
  // 63 ASCII characters, the sharp s, 31 from the first loop and 30 from the second make 125.
  // Checked first, so that a slip in building the expected string is not taken for a difference in
  // the scanner.
  ASSERT_EQ(nth.size(), 125u);
  EXPECT_EQ(std::string(s->identifier_nth_chars), nth);
  EXPECT_STREQ(s->comment_pair, "#\n");
  // Pins all the default flags at once. Read with the bit numbers of the next test, bit 11 is set
  // and bit 20 is clear: read_hex is on and fall_back_to_scope_0 is off.
  EXPECT_EQ(flag_word(s), 0x0004EE9Eu);
  // Fixes the record's size at 40 bytes where pointers take 8, so a field added to it fails here.
  EXPECT_EQ(sizeof(YScannerSettings), 4 * sizeof(char *) + 8);
  y_scanner_destroy(scanner);
}

TEST(ScannerSettings, TheTemplateIsCopiedFlagByFlag) {
  YScannerSettings every_flag;
  // This also fills the four pointers with ones, so each must be given a proper value before the
  // scanner gets to see the record.
  std::memset(&every_flag, 0xFF, sizeof every_flag);  // padding bits too
  every_flag.skip_chars = "";
  every_flag.identifier_first_chars = "a";
  every_flag.identifier_nth_chars = nullptr;
  every_flag.comment_pair = nullptr;
  YScanner *scanner = y_scanner_new(&every_flag);
  // The scanner keeps a settings record of its own, so later changes to the template do not reach
  // it.
  ASSERT_NE(scanner->settings, &every_flag);
  // As only the pointer is taken over, a caller's character set must stay valid for as long as the
  // scanner uses it.
  EXPECT_EQ(scanner->settings->identifier_first_chars,
            every_flag.identifier_first_chars);  // the pointer, not a copy
  // The 21 bits 0 to 20 arrive and bits 21 to 31 are zero although the template had them set, so
  // the padding is not carried over as a block copy would do.
  EXPECT_EQ(flag_word(scanner->settings), 0x001FFFFFu);
  // Each flag sits at its bit.
  YScannerSettings one = {};
  // Starting from an all-zero record, the one flag set shows its own bit. This is the highest, bit
  // 20; read_hex below is one from the middle.
  one.fall_back_to_scope_0 = 1;
  EXPECT_EQ(flag_word(&one), 1u << 20);
  one = {};
  one.read_hex = 1;
  EXPECT_EQ(flag_word(&one), 1u << 11);
  y_scanner_destroy(scanner);
}

TEST(ScannerObject, InitialState) {
  YScanner *scanner = y_scanner_new(nullptr);
  EXPECT_EQ(scanner->user_data, nullptr);
  EXPECT_EQ(scanner->user_value, 0u);
  EXPECT_EQ(scanner->error_count, 0u);
  EXPECT_EQ(scanner->input_name, nullptr);
  EXPECT_EQ(scanner->user_extra, nullptr);
  EXPECT_EQ(scanner->token, Y_TOKEN_NONE);
  EXPECT_EQ(scanner->next_token, Y_TOKEN_NONE);
  // Lines count from 1 and positions from 0, in the current slot and in the look-ahead slot alike.
  EXPECT_EQ(scanner->line, 1u);
  EXPECT_EQ(scanner->next_line, 1u);
  EXPECT_EQ(scanner->position, 0u);
  EXPECT_EQ(scanner->next_position, 0u);
  EXPECT_NE(scanner->symbol_table, nullptr);
  EXPECT_EQ(scanner->input_fd, -1);
  EXPECT_EQ(scanner->text, nullptr);
  EXPECT_EQ(scanner->buffer, nullptr);
  EXPECT_EQ(scanner->scope_id, 0u);
  // The default handler is in place from the start, so messages are printed even if the caller
  // installs none.
  EXPECT_NE(scanner->msg_handler, nullptr);
  // False although no input is attached: the answer depends on the current token, and none has
  // been read yet.
  EXPECT_FALSE(y_scanner_eof(scanner));
  y_scanner_destroy(scanner);
}

TEST(ScannerObject, AttachingInputResetsTheTokenStateOnly) {
  YScanner *scanner = y_scanner_new(nullptr);
  int value = 0;
  // Put in scope 2 rather than 0, so that finding it later shows that both the table and the
  // current scope survived.
  y_scanner_scope_add_symbol(scanner, 2, "kept", &value);
  y_scanner_set_scope(scanner, 2);
  scanner->error_count = 4;
  y_scanner_input_text(scanner, "\n\"a\" b", 6);
  y_scanner_get_next_token(scanner);
  // Fills the look-ahead slot with "b", so that attaching new input has both slots to empty.
  y_scanner_peek_next_token(scanner);
  y_scanner_input_text(scanner, "kept", 4);
  EXPECT_EQ(scanner->token, Y_TOKEN_NONE);
  EXPECT_EQ(scanner->next_token, Y_TOKEN_NONE);
  EXPECT_EQ(scanner->line, 1u);
  EXPECT_EQ(scanner->position, 0u);
  // "kept" reads as a symbol only if it is still in the table and scope 2 is still current.
  EXPECT_EQ(y_scanner_get_next_token(scanner), Y_TOKEN_SYMBOL);
  EXPECT_EQ(scanner->error_count, 4u);
  y_scanner_destroy(scanner);
}

// ---- symbols --------------------------------------------------------------

std::map<std::string, void *> symbols_of_scope(YScanner *scanner,
                                               unsigned int scope_id) {
  std::map<std::string, void *> seen;
  // A lambda without captures converts to the plain function pointer the call takes, so the map
  // travels through user_data. The names arrive as stored, which means folded unless match_case
  // was set when they were added.
  y_scanner_scope_foreach_symbol(
      scanner, scope_id,
      [](void *name, void *value, void *user_data) {
        (*static_cast<std::map<std::string, void *> *>(user_data))
            [static_cast<char *>(name)] = value;
      },
      &seen);
  return seen;
}

TEST(ScannerSymbols, NamesFoldToLowerCaseUnlessCaseMatches) {
  YScanner *scanner = y_scanner_new(nullptr);
  int a = 0, b = 0, c = 0;
  // Both spellings fold to "foo", so the second call replaces the value of the first and the table
  // keeps one entry with &b.
  y_scanner_scope_add_symbol(scanner, 0, "Foo", &a);
  y_scanner_scope_add_symbol(scanner, 0, "FOO", &b);
  // ISO 8859-1 upper case folds; the multiplication sign and sharp s do not.
  y_scanner_scope_add_symbol(scanner, 0, "\xC4\xD7\xDE\xDFZ", &c);
  EXPECT_EQ(symbols_of_scope(scanner, 0),
            (std::map<std::string, void *>{{"foo", &b}, {"\xE4\xD7\xFE\xDFz", &c}}));
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "fOo"), &b);
  // The name looked up is folded too: its 0xDE becomes 0xFE before the comparison.
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "\xE4\xD7\xDE\xDFz"), &c);

  // Affects only what comes after it. "Bar" is now stored as written, but entries already folded
  // stay folded, so "Foo" no longer finds "foo".
  scanner->settings->match_case = 1;
  y_scanner_scope_add_symbol(scanner, 0, "Bar", &a);
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "Bar"), &a);
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "bar"), nullptr);
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "Foo"), nullptr);
  y_scanner_destroy(scanner);
}

TEST(ScannerSymbols, ScopesAndTheFallBackToScopeZero) {
  YScanner *scanner = y_scanner_new(nullptr);
  int zero = 0, one = 1;
  y_scanner_scope_add_symbol(scanner, 0, "name", &zero);
  y_scanner_scope_add_symbol(scanner, 1, "name", &one);
  // A null value is allowed. The listing shows the entry, but a lookup returns null for it just as
  // for a missing name.
  y_scanner_scope_add_symbol(scanner, 1, "other", nullptr);
  EXPECT_EQ(symbols_of_scope(scanner, 1),
            (std::map<std::string, void *>{{"name", &one}, {"other", nullptr}}));
  // Returns the scope that was current before the call, so a caller can restore it.
  EXPECT_EQ(y_scanner_set_scope(scanner, 1), 0u);
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "name"), &one);
  // The scope given here counts, not the current one, which is 1 at this point.
  EXPECT_EQ(y_scanner_scope_lookup_symbol(scanner, 0, "name"), &zero);

  // The name to remove is folded like any other, so "NAME" removes "name". Removing an unknown
  // name, as on the next line, does nothing.
  y_scanner_scope_remove_symbol(scanner, 1, "NAME");
  y_scanner_scope_remove_symbol(scanner, 1, "absent");
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "name"), nullptr);
  // The flag serves only the lookup in the current scope. Naming scope 1 explicitly still finds
  // nothing after the removal.
  scanner->settings->fall_back_to_scope_0 = 1;
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, "name"), &zero);
  EXPECT_EQ(y_scanner_scope_lookup_symbol(scanner, 1, "name"), nullptr);
  EXPECT_EQ(y_scanner_set_scope(scanner, 0), 1u);

  // A null name is an ordinary miss for both lookups and logs nothing, whereas adding or removing
  // one fails a check.
  ytest::LogRecorder recorder;
  EXPECT_EQ(y_scanner_lookup_symbol(scanner, nullptr), nullptr);
  EXPECT_EQ(y_scanner_scope_lookup_symbol(scanner, 0, nullptr), nullptr);
  EXPECT_TRUE(recorder.entries().empty());
  y_scanner_destroy(scanner);
}

TEST(ScannerSymbols, ManySymbolsInAFrozenTable) {
  YScanner *scanner = y_scanner_new(nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("Symbol" + std::to_string(i));
  // Freezing and thawing must pair up around the bulk insertion; the removals and lookups below
  // run on the thawed table.
  y_scanner_freeze_symbol_table(scanner);
  // Spreads the names over scopes 0 to 2. The value is i + 1, so that symbol 0 does not get a null
  // value, which would look like a missing one.
  for (int i = 0; i < 2000; ++i)
    y_scanner_scope_add_symbol(scanner, i % 3, names[i].c_str(),
                               reinterpret_cast<void *>(std::intptr_t{i + 1}));
  y_scanner_thaw_symbol_table(scanner);
  // Takes out the names with an even number, so kept and removed entries alternate.
  for (int i = 0; i < 2000; i += 2)
    y_scanner_scope_remove_symbol(scanner, i % 3, names[i].c_str());
  for (int i = 0; i < 2000; ++i) {
    void *expected = i % 2 != 0 ? reinterpret_cast<void *>(std::intptr_t{i + 1})
                                : nullptr;
    EXPECT_EQ(y_scanner_scope_lookup_symbol(scanner, i % 3, names[i].c_str()),
              expected);
    // Each name was added to one scope only, so the neighbouring scope must not know it, whether
    // or not it was removed.
    EXPECT_EQ(y_scanner_scope_lookup_symbol(scanner, (i + 1) % 3,
                                            names[i].c_str()),
              nullptr);
  }
  // Scope 2 got the numbers 2, 5, 8 up to 1997, which are 666. Every second one is odd and was
  // kept: 5, 11 up to 1997, which makes 333.
  EXPECT_EQ(symbols_of_scope(scanner, 2).size(), 333u);
  y_scanner_destroy(scanner);
}

// ---- argument checks --------------------------------------------------------

struct CheckCase {
  const char *function;
  const char *expression;
  std::function<void(YScanner *scanner)> call;  // scanner is a live one
};

TEST(ScannerChecks, EachFailedCheckIsReportedAndChangesNothing) {
  // The all-zero value that y_scanner_cur_value must return when its check fails.
  YTokenData zero = {};
  // The cases also pin the result of a failed check: the token calls return Y_TOKEN_EOF and
  // y_scanner_eof returns true, so a loop over tokens ends when it is given a null scanner.
  const std::vector<CheckCase> cases = {
      {"y_scanner_destroy", "scanner != NULL",
       [](YScanner *) { y_scanner_destroy(nullptr); }},
      {"y_scanner_input_file", "scanner != NULL",
       [](YScanner *) { y_scanner_input_file(nullptr, 0); }},
      {"y_scanner_input_file", "input_fd >= 0",
       [](YScanner *s) { y_scanner_input_file(s, -1); }},
      {"y_scanner_input_text", "scanner != NULL",
       [](YScanner *) { y_scanner_input_text(nullptr, "a", 1); }},
      {"y_scanner_input_text", "text != NULL",
       [](YScanner *s) { y_scanner_input_text(s, nullptr, 5); }},
      {"y_scanner_sync_file_offset", "scanner != NULL",
       [](YScanner *) { y_scanner_sync_file_offset(nullptr); }},
      {"y_scanner_peek_next_token", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_peek_next_token(nullptr), Y_TOKEN_EOF); }},
      {"y_scanner_get_next_token", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_get_next_token(nullptr), Y_TOKEN_EOF); }},
      {"y_scanner_cur_token", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_cur_token(nullptr), Y_TOKEN_EOF); }},
      {"y_scanner_cur_value", "scanner != NULL",
       [zero](YScanner *) {
         // Compared byte by byte, so the whole value has to be zero and not just one of its
         // members.
         const YTokenData value = y_scanner_cur_value(nullptr);
         EXPECT_EQ(std::memcmp(&value, &zero, sizeof value), 0);
       }},
      {"y_scanner_cur_line", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_cur_line(nullptr), 0u); }},
      {"y_scanner_cur_position", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_cur_position(nullptr), 0u); }},
      {"y_scanner_eof", "scanner != NULL",
       [](YScanner *) { EXPECT_TRUE(y_scanner_eof(nullptr)); }},
      {"y_scanner_set_scope", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_set_scope(nullptr, 3), 0u); }},
      {"y_scanner_scope_add_symbol", "scanner != NULL",
       [](YScanner *) { y_scanner_scope_add_symbol(nullptr, 0, "a", nullptr); }},
      {"y_scanner_scope_add_symbol", "symbol != NULL",
       [](YScanner *s) { y_scanner_scope_add_symbol(s, 0, nullptr, nullptr); }},
      {"y_scanner_scope_remove_symbol", "scanner != NULL",
       [](YScanner *) { y_scanner_scope_remove_symbol(nullptr, 0, "a"); }},
      {"y_scanner_scope_remove_symbol", "symbol != NULL",
       [](YScanner *s) { y_scanner_scope_remove_symbol(s, 0, nullptr); }},
      {"y_scanner_lookup_symbol", "scanner != NULL",
       [](YScanner *) { EXPECT_EQ(y_scanner_lookup_symbol(nullptr, "a"), nullptr); }},
      {"y_scanner_scope_lookup_symbol", "scanner != NULL",
       [](YScanner *) {
         EXPECT_EQ(y_scanner_scope_lookup_symbol(nullptr, 0, "a"), nullptr);
       }},
      {"y_scanner_scope_foreach_symbol", "scanner != NULL",
       [](YScanner *) {
         // Scanner and function are both null here. The scanner's check comes first and is the one
         // reported, so the check of the function takes the live scanner in the next case.
         y_scanner_scope_foreach_symbol(nullptr, 0, nullptr, nullptr);
       }},
      {"y_scanner_scope_foreach_symbol", "func != NULL",
       [](YScanner *s) { y_scanner_scope_foreach_symbol(s, 0, nullptr, nullptr); }},
      {"y_scanner_freeze_symbol_table", "scanner != NULL",
       [](YScanner *) { y_scanner_freeze_symbol_table(nullptr); }},
      {"y_scanner_thaw_symbol_table", "scanner != NULL",
       [](YScanner *) { y_scanner_thaw_symbol_table(nullptr); }},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.function);
    // A new scanner for each case, given a current token, used-up text and a symbol, so that a
    // side effect of the failed call has something to disturb.
    YScanner *scanner = y_scanner_new(nullptr);
    y_scanner_input_text(scanner, "ab", 2);
    y_scanner_get_next_token(scanner);
    int value = 0;
    y_scanner_scope_add_symbol(scanner, 0, "a", &value);
    {
      // The inner block ends the recording before the state is examined, so the log holds only
      // what the call under test wrote.
      ytest::LogRecorder recorder;
      c.call(scanner);
      EXPECT_TRUE(ytest::OneCheckFailed(recorder, "yscanner", c.function,
                                        c.expression));
    }
    // The live scanner is as it was.
    EXPECT_EQ(scanner->token, Y_TOKEN_IDENTIFIER);
    EXPECT_STREQ(scanner->value.as_text, "ab");
    // The two characters of "ab" have been consumed. A failed y_scanner_input_text must not have
    // moved or replaced the text.
    EXPECT_EQ(scanner->text, scanner->text_end);
    EXPECT_EQ(y_scanner_lookup_symbol(scanner, "a"), &value);
    y_scanner_destroy(scanner);
  }
}

// ---- file modes ---------------------------------------------------------------

TEST(ScannerStatMode, ModeBitsOrZero) {
  EXPECT_TRUE(S_ISDIR(y_scanner_stat_mode("/")));
  EXPECT_TRUE(S_ISCHR(y_scanner_stat_mode("/dev/null")));
  // The mode of an existing file includes its type bits and so is not 0, which lets 0 stand for a
  // path that cannot be queried. A null path gives the same answer.
  EXPECT_EQ(y_scanner_stat_mode("/nonexistent/yscanner"), 0u);
  EXPECT_EQ(y_scanner_stat_mode(nullptr), 0u);
}

}  // namespace
