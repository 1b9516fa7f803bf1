// Formats built from a grammar of conversions with matching typed
// arguments: the library's formatted strings must equal the platform's, and
// the length bound must walk every such format safely.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <variant>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

using yfuzz::Reader;

using Arg = std::variant<int, long, long long, double, long double,
                         const char *, const wchar_t *, void *>;

// Up to three arguments a format consumes: '*' widths and precisions take
// an int each before their conversion's own.
constexpr int kMaxArgs = 3;

struct Conversion {
  std::vector<Arg> args;
  bool takes_text = false;       // its last argument is a narrow text
  bool takes_wide_text = false;  // its last argument is a wide text
};

std::string flags_from(Reader &in, const char *allowed) {
  std::string flags;
  const uint8_t bits = in.byte();
  for (int i = 0; allowed[i] != '\0'; ++i)
    if (bits & (1u << i)) flags += allowed[i];
  return flags;
}

// A star takes its value from an int argument; a negative width means the
// '-' flag, a negative precision none at all.
std::string width_and_precision(Reader &in, bool precision_allowed,
                                Conversion &conversion, int room) {
  std::string out;
  const uint8_t choice = in.byte();
  const auto star = [&] {
    out += '*';
    conversion.args.push_back(static_cast<int>(static_cast<int8_t>(in.byte())));
  };
  if (choice & 1) {
    if ((choice & 8) && room > 1)
      star();
    else
      out += std::to_string(1 + in.byte() % 60);
  }
  if (precision_allowed && (choice & 2)) {
    out += '.';
    if ((choice & 16) && room > static_cast<int>(conversion.args.size()) + 1)
      star();
    else
      // Occasionally a long precision, which the length bound undercounts.
      out += std::to_string((choice & 4) ? in.byte() * 2 : in.byte() % 20);
  }
  return out;
}

// Texts of up to 40 characters without a NUL; wide ones stay in the range
// every locale converts.
std::string narrow_text(Reader &in) {
  std::string text;
  for (uint8_t n = in.byte() % 40; n > 0 && !in.empty(); --n) {
    const char c = static_cast<char>(in.byte());
    text += c == '\0' ? ' ' : c;
  }
  return text;
}

std::wstring wide_text(Reader &in) {
  std::wstring text;
  for (uint8_t n = in.byte() % 40; n > 0 && !in.empty(); --n)
    text += static_cast<wchar_t>(1 + in.byte() % 127);
  return text;
}

// Appends one conversion; what it consumes goes into conversion.args, at
// most room of them.
void add_conversion(Reader &in, std::string &format, Conversion &conversion,
                    int room, std::vector<std::string> &strings,
                    std::vector<std::wstring> &wide_strings) {
  static const char kIntegerConversions[] = "diouxX";
  static const char kFloatConversions[] = "eEfgG";
  const char integer = kIntegerConversions[in.byte() % 6];
  const char floating = kFloatConversions[in.byte() % 5];
  const auto sizes = [&](bool precision_allowed) {
    return width_and_precision(in, precision_allowed, conversion, room);
  };
  format += '%';
  switch (in.byte() % 11) {
    case 0: {
      static const char *const kShort[] = {"", "h", "hh"};
      format += flags_from(in, "-+ #0") + sizes(true) + kShort[in.byte() % 3] +
                integer;
      conversion.args.push_back(static_cast<int>(in.word()));
      break;
    }
    case 1:
      format += flags_from(in, "-+ #0") + sizes(true) + "l" + integer;
      conversion.args.push_back(static_cast<long>(in.word()));
      break;
    case 2:
      format += flags_from(in, "-+ #0") + sizes(true) +
                ((in.byte() & 1) ? "ll" : "q") + integer;
      conversion.args.push_back(static_cast<long long>(in.word()));
      break;
    case 3:
      format += flags_from(in, "-") + sizes(false) + "c";
      conversion.args.push_back(static_cast<int>(in.byte()));
      break;
    case 4:
      strings.push_back(narrow_text(in));
      format += flags_from(in, "-") + sizes(true) + "s";
      conversion.args.push_back(static_cast<const char *>(nullptr));
      conversion.takes_text = true;  // set once the strings settle
      break;
    case 5: {
      double value;
      const uint64_t bits = in.word();
      std::memcpy(&value, &bits, sizeof value);
      format += flags_from(in, "-+ #0") + sizes(true) + floating;
      conversion.args.push_back(value);
      break;
    }
    case 6: {
      double value;
      const uint64_t bits = in.word();
      std::memcpy(&value, &bits, sizeof value);
      format += flags_from(in, "-+ #0") + sizes(true) + "L" + floating;
      conversion.args.push_back(static_cast<long double>(value));
      break;
    }
    case 7:
      format += flags_from(in, "-") + sizes(false) + "p";
      conversion.args.push_back(
          reinterpret_cast<void *>(static_cast<uintptr_t>(in.word())));
      break;
    case 8:
      wide_strings.push_back(wide_text(in));
      format += flags_from(in, "-") + sizes(true) + "ls";
      conversion.args.push_back(static_cast<const wchar_t *>(nullptr));
      conversion.takes_wide_text = true;
      break;
    case 9:
      format += flags_from(in, "-") + sizes(false) + "lc";
      conversion.args.push_back(static_cast<int>(in.byte() % 128));
      break;
    default:
      format += '%';
      break;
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
  Arg args[kMaxArgs] = {0, 0, 0};
  std::vector<std::string> strings;
  std::vector<std::wstring> wide_strings;
  std::vector<int> string_slots, wide_string_slots;
  int used = 0;
  while (!in.empty() && used < kMaxArgs && format.size() < 200) {
    for (uint8_t n = in.byte() % 8; n > 0 && !in.empty(); --n) {
      const char c = static_cast<char>(in.byte());
      if (c != '%' && c != '\0') format += c;
    }
    Conversion conversion;
    add_conversion(in, format, conversion, kMaxArgs - used, strings,
                   wide_strings);
    for (const Arg &arg : conversion.args) args[used++] = arg;
    if (conversion.takes_text) string_slots.push_back(used - 1);
    if (conversion.takes_wide_text) wide_string_slots.push_back(used - 1);
  }
  for (size_t i = 0; i < string_slots.size(); ++i)
    args[string_slots[i]] = strings[i].c_str();
  for (size_t i = 0; i < wide_string_slots.size(); ++i)
    args[wide_string_slots[i]] = wide_strings[i].c_str();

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
