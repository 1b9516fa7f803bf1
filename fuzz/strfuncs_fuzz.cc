// The string utilities on arbitrary bytes: splitting, joining, escaping,
// trimming, delimiter replacement, case edits, case-insensitive comparison
// and number conversion, each checked against a plain model on std::string.
//
// Input: four parameter bytes (split limit, new delimiter, comparison
// length, flags), then NUL-separated texts: the subject, the delimiter, a
// second string (comparison partner and delimiter set) and a separator.
#include <locale.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

using Pieces = std::vector<std::string>;

// std::isspace is undefined for negative values other than EOF, so bytes from 0x80 up must pass
// through unsigned char first.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// ---- models ----------------------------------------------------------------

Pieces model_split(const std::string &text, const std::string &delimiter,
                   int max_tokens) {
  // The limit counts cuts, not pieces: with "," and a limit of 2, "a,b,c,d" gives "a", "b" and the
  // uncut rest "c,d". Any limit below 1 means cut everywhere. The delimiter must not be empty,
  // since find would then match at start forever without moving it; the caller returns before that
  // case gets here.
  long cuts_left = max_tokens < 1 ? LONG_MAX : max_tokens;
  Pieces pieces;
  size_t start = 0;
  for (size_t found = text.find(delimiter); found != std::string::npos;
       found = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, found - start));
    start = found + delimiter.size();
    if (--cuts_left == 0) break;
  }
  // The rest is kept only if it has bytes. Empty pieces between delimiters stay, but one at the
  // very end is dropped: "a,," gives "a" and "", and an empty text gives no pieces at all.
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string model_join(const std::string &separator, const Pieces &pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string model_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string model_chug(const std::string &text) {
  size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  // For a text of nothing but spaces start equals the size, which substr accepts and answers with
  // an empty string.
  return text.substr(start);
}

std::string model_chomp(const std::string &text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string model_delimit(std::string text, const std::string &delimiters,
                          char replacement) {
  for (char &c : text)
    if (delimiters.find(c) != std::string::npos) c = replacement;
  return text;
}

// The documented rule: upper-case letters fold to lower case, other bytes
// count as signed chars; once either string ends, the bytes there compare
// unsigned. A limit of n characters compares at most n.
int model_casecmp(const std::string &a, const std::string &b, size_t limit) {
  const auto fold = [](unsigned char c) {
    // The result is an int so that both ranges fit: 'A' (65) becomes 97, while byte 0xE9 becomes
    // -23 and sorts below every ASCII character.
    return std::isupper(c) ? c + 32 : static_cast<int>(static_cast<signed char>(c));
  };
  for (size_t i = 0; i < limit; ++i) {
    const unsigned char x = i < a.size() ? a[i] : 0;
    const unsigned char y = i < b.size() ? b[i] : 0;
    // This test comes before folding, so the raw bytes decide at an end: "" against "A" gives -65,
    // not -97, and "" against byte 0xE9 gives -233, where the folded values would give +23. It
    // also ends the loop when the limit is SIZE_MAX, because indexes past an end read as 0.
    if (x == 0 || y == 0) return x - y;
    if (fold(x) != fold(y)) return fold(x) - fold(y);
  }
  return 0;
}

int sign(int value) { return (value > 0) - (value < 0); }

bool is_ascii(const std::string &text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

Pieces pieces_of(char **vector) {
  Pieces pieces;
  // The array has to end in a null pointer, and an array holding only that gives no pieces.
  for (char **p = vector; *p != nullptr; ++p) pieces.push_back(*p);
  return pieces;
}

// ---- checks ----------------------------------------------------------------

void check_split_and_join(const std::string &text, const std::string &delimiter,
                          int max_tokens, const std::string &separator) {
  // The counter is set up before the first library call, so the final total covers the split, both
  // joins and the free.
  yfuzz::LogCounter log;
  char **vector = y_strsplit(text.c_str(), delimiter.c_str(), max_tokens);
  if (delimiter.empty()) {
    YFUZZ_CHECK(vector == nullptr);
    // An empty delimiter is refused with one logged check and a null result, which leaves nothing
    // to join or free.
    YFUZZ_CHECK(log.one_check("delimiter[0] != '\\0'"));
    return;
  }
  YFUZZ_CHECK(vector != nullptr);
  const Pieces expected = model_split(text, delimiter, max_tokens);
  YFUZZ_CHECK(pieces_of(vector) == expected);

  char *joined = y_strjoinv(separator.c_str(), vector);
  YFUZZ_CHECK(joined == model_join(separator, expected));
  y_free(joined);
  // A null separator has to join exactly as an empty one does.
  char *bare = y_strjoinv(nullptr, vector);
  YFUZZ_CHECK(bare == model_join("", expected));
  y_free(bare);
  // Both joins read the pieces, so the vector is released only after them.
  y_strfreev(vector);
  YFUZZ_CHECK(log.total() == 0);
}

void check_join_arguments(const std::string &separator, const std::string &a,
                          const std::string &b) {
  char *joined = y_strjoin(separator.c_str(), a.c_str(), b.c_str(), nullptr);
  YFUZZ_CHECK(joined == a + separator + b);
  y_free(joined);
  // The null right after the separator ends the argument list at once; the result is still an
  // allocated empty string that has to be freed.
  char *none = y_strjoin(separator.c_str(), nullptr);
  YFUZZ_CHECK(std::strcmp(none, "") == 0);
  y_free(none);
}

// Runs an in-place edit on a private copy and returns what it left.
template <typename Edit>
std::string edited(const std::string &text, Edit edit) {
  char *copy = y_strdup(text.c_str());
  edit(copy);
  std::string out = copy;
  y_free(copy);
  return out;
}

void check_in_place_edits(const std::string &text, const std::string &set,
                          char replacement, bool default_set) {
  // The edit must return the pointer it was given, so leading spaces go by moving the text down,
  // not by returning a later address. edited() then reads and frees the copy through that same
  // pointer.
  YFUZZ_CHECK(edited(text, [](char *s) { YFUZZ_CHECK(y_strchug(s) == s); }) ==
              model_chug(text));
  YFUZZ_CHECK(edited(text, [](char *s) { YFUZZ_CHECK(y_strchomp(s) == s); }) ==
              model_chomp(text));

  // A NUL replacement shortens the visible text, so the whole buffer counts.
  const std::string delimiters = default_set ? "_-|> <." : set;
  char *copy = y_strdup(text.c_str());
  // A null set selects the default delimiters, which the literal in the model has to match.
  YFUZZ_CHECK(y_strdelimit(copy, default_set ? nullptr : set.c_str(),
                           replacement) == copy);
  YFUZZ_CHECK(std::string(copy, text.size()) ==
              model_delimit(text, delimiters, replacement));
  y_free(copy);

  std::string down = text, up = text;
  for (char &c : down)
    if (std::isupper(static_cast<unsigned char>(c))) c = static_cast<char>(c + 32);
  for (char &c : up)
    if (std::islower(static_cast<unsigned char>(c))) c = static_cast<char>(c - 32);
  YFUZZ_CHECK(edited(text, y_strdown) == down);
  YFUZZ_CHECK(edited(text, y_strup) == up);
  YFUZZ_CHECK(edited(text, y_strreverse) == std::string(text.rbegin(), text.rend()));

  char *escaped = y_strescape(text.c_str());
  YFUZZ_CHECK(escaped == model_escape(text));
  y_free(escaped);
}

void check_comparisons(const std::string &a, const std::string &b,
                       unsigned int n) {
  const int whole = y_strcasecmp(a.c_str(), b.c_str());
  // The exact difference is compared here, not just its sign, so the library has to return the
  // same number as the model.
  YFUZZ_CHECK(whole == model_casecmp(a, b, SIZE_MAX));
  YFUZZ_CHECK(sign(y_strcasecmp(b.c_str(), a.c_str())) == -sign(whole));
  // n comes from one byte, so it runs from 0 to 255; at 0 nothing is compared and the result must
  // be 0.
  YFUZZ_CHECK(y_strncasecmp(a.c_str(), b.c_str(), n) == model_casecmp(a, b, n));
  // For ASCII text the platform's comparison in the "C" locale agrees.
  if (is_ascii(a) && is_ascii(b)) {
    // Only signs are compared, because the platform function promises no particular magnitude.
    YFUZZ_CHECK(sign(whole) == sign(strcasecmp(a.c_str(), b.c_str())));
    YFUZZ_CHECK(sign(y_strncasecmp(a.c_str(), b.c_str(), n)) ==
                sign(strncasecmp(a.c_str(), b.c_str(), n)));
  }
}

void check_number(const std::string &text) {
  // Being static, the locale is created once and reused for every input instead of being allocated
  // anew each time.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char *end = nullptr;
  const double value = y_strtod(text.c_str(), &end);
  char *expected_end = nullptr;
  const double expected = strtod_l(text.c_str(), &expected_end, c_locale);
  YFUZZ_CHECK(end == text.c_str() + (expected_end - text.c_str()));
  // NaN gets its own test since its bytes may differ between the two parsers. Other values are
  // compared by bytes, which tells -0.0 from 0.0 where == would not.
  YFUZZ_CHECK((std::isnan(value) && std::isnan(expected)) ||
              std::memcmp(&value, &expected, sizeof value) == 0);
  // The end pointer is optional, and leaving it out must not change the value.
  const double again = y_strtod(text.c_str(), nullptr);
  YFUZZ_CHECK(std::memcmp(&again, &value, sizeof value) == 0);
  // With a null name setlocale only queries, so this confirms that the numeric locale is still "C"
  // after the conversions.
  YFUZZ_CHECK(std::strcmp(setlocale(LC_NUMERIC, nullptr), "C") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  // The signed cast gives limits from -128 to 127, so a byte of 0xFF becomes -1 and means no
  // limit.
  const int max_tokens = static_cast<int8_t>(in.byte());
  const char replacement = static_cast<char>(in.byte());
  const unsigned int n = in.byte();
  const uint8_t flags = in.byte();
  // The reads consume the input in sequence, so reordering them would change what existing inputs
  // mean.
  const std::string text = in.text();
  const std::string delimiter = in.text();
  const std::string other = in.text();
  const std::string separator = in.text();

  check_split_and_join(text, delimiter, max_tokens, separator);
  check_join_arguments(separator, text, other);
  check_in_place_edits(text, other, replacement, flags & 1);
  check_comparisons(text, other, n);
  check_number(text);
  return 0;
}
