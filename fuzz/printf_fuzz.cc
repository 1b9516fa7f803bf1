// Formats built from a grammar of conversions with matching typed
// arguments: the library's formatted strings must equal the platform's, and
// the length bound must walk every such format safely.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

using yfuzz::Reader;

using Arg = std::variant<int, long, long long, double, long double,
                         const char *, void *>;

std::string flags_from(Reader &in, const char *allowed) {
  std::string flags;
  const uint8_t bits = in.byte();
  for (int i = 0; allowed[i] != '\0'; ++i)
    if (bits & (1u << i)) flags += allowed[i];
  return flags;
}

std::string width_and_precision(Reader &in, bool precision_allowed) {
  std::string out;
  const uint8_t choice = in.byte();
  if (choice & 1) out += std::to_string(1 + in.byte() % 60);
  if (precision_allowed && (choice & 2)) {
    out += '.';
    // Occasionally a long precision, which the length bound undercounts.
    out += std::to_string((choice & 4) ? in.byte() * 2 : in.byte() % 20);
  }
  return out;
}

// Appends one conversion and returns the argument it consumes, if any.
bool add_conversion(Reader &in, std::string &format, Arg &arg,
                    std::vector<std::string> &strings) {
  static const char kIntegerConversions[] = "diouxX";
  static const char kFloatConversions[] = "eEfgG";
  const char integer = kIntegerConversions[in.byte() % 6];
  const char floating = kFloatConversions[in.byte() % 5];
  format += '%';
  switch (in.byte() % 9) {
    case 0: {
      static const char *const kShort[] = {"", "h", "hh"};
      format += flags_from(in, "-+ #0") + width_and_precision(in, true) +
                kShort[in.byte() % 3] + integer;
      arg = static_cast<int>(in.word());
      return true;
    }
    case 1:
      format += flags_from(in, "-+ #0") + width_and_precision(in, true) + "l" +
                integer;
      arg = static_cast<long>(in.word());
      return true;
    case 2:
      format += flags_from(in, "-+ #0") + width_and_precision(in, true) +
                ((in.byte() & 1) ? "ll" : "q") + integer;
      arg = static_cast<long long>(in.word());
      return true;
    case 3:
      format += flags_from(in, "-") + width_and_precision(in, false) + "c";
      arg = static_cast<int>(in.byte());
      return true;
    case 4: {
      std::string text;
      for (uint8_t n = in.byte() % 40; n > 0 && !in.empty(); --n) {
        const char c = static_cast<char>(in.byte());
        text += c == '\0' ? ' ' : c;
      }
      strings.push_back(text);
      format += flags_from(in, "-") + width_and_precision(in, true) + "s";
      arg = static_cast<const char *>(nullptr);  // set once strings settle
      return true;
    }
    case 5: {
      double value;
      const uint64_t bits = in.word();
      std::memcpy(&value, &bits, sizeof value);
      format += flags_from(in, "-+ #0") + width_and_precision(in, true) + floating;
      arg = value;
      return true;
    }
    case 6: {
      double value;
      const uint64_t bits = in.word();
      std::memcpy(&value, &bits, sizeof value);
      format += flags_from(in, "-+ #0") + width_and_precision(in, true) + "L" +
                floating;
      arg = static_cast<long double>(value);
      return true;
    }
    case 7:
      format += flags_from(in, "-") + width_and_precision(in, false) + "p";
      arg = reinterpret_cast<void *>(static_cast<uintptr_t>(in.word()));
      return true;
    default:
      format += '%';
      return false;
  }
}

unsigned int bound(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const unsigned int result = y_printf_string_upper_bound(format, args);
  va_end(args);
  return result;
}

std::string platform(const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  va_end(args);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in(data, size);
  std::string format;
  Arg args[3] = {0, 0, 0};
  std::vector<std::string> strings;
  std::vector<size_t> string_slots;
  int used = 0;
  while (!in.empty() && used < 3 && format.size() < 200) {
    for (uint8_t n = in.byte() % 8; n > 0 && !in.empty(); --n) {
      const char c = static_cast<char>(in.byte());
      if (c != '%' && c != '\0') format += c;
    }
    const size_t strings_before = strings.size();
    if (add_conversion(in, format, args[used], strings)) {
      if (strings.size() != strings_before) string_slots.push_back(used);
      ++used;
    }
  }
  for (size_t i = 0; i < string_slots.size(); ++i)
    args[string_slots[i]] = strings[i].c_str();

  const char *f = format.c_str();
  std::visit(
      [f](auto a, auto b, auto c) {
        (void)bound(f, a, b, c);
        char *ours = y_strdup_printf(f, a, b, c);
        const std::string expected = platform(f, a, b, c);
        // A %c of 0 ends the text early on both sides alike.
        if (std::strcmp(expected.c_str(), ours) != 0) {
          std::fprintf(stderr, "format \"%s\": library \"%s\", platform \"%s\"\n",
                       f, ours, expected.c_str());
          __builtin_trap();
        }
        y_free(ours);
      },
      args[0], args[1], args[2]);
  return 0;
}
