// Debug-flag strings against a table of keys taken from the input, and the
// path-name functions on arbitrary names, each checked against a model.
//
// Input: a byte with the number of keys (low three bits; bit 3 passes a
// NULL table), one byte per key for its value, then NUL-separated texts:
// the key names, the debug string and a path name.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

bool equal_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y && !(std::isalpha(x) && std::tolower(x) == std::tolower(y)))
      return false;
  }
  return true;
}

unsigned int model_debug_flags(const std::string &text,
                               const std::vector<std::string> &names,
                               const std::vector<unsigned int> &values) {
  unsigned int result = 0;
  if (equal_ignoring_case(text, "all")) {
    for (unsigned int value : values) result |= value;
    return result;
  }
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string name = text.substr(
        start, colon == std::string::npos ? std::string::npos : colon - start);
    for (size_t i = 0; i < names.size(); ++i)
      if (!name.empty() && equal_ignoring_case(name, names[i])) result |= values[i];
    if (colon == std::string::npos) return result;
    start = colon + 1;
  }
}

void check_debug_string(yfuzz::Reader &in) {
  const uint8_t header = in.byte();
  const unsigned int nkeys = header & 7;
  const bool null_table = header & 8;
  std::vector<unsigned int> values;
  for (unsigned int i = 0; i < nkeys; ++i) {
    const uint8_t bits = in.byte();
    values.push_back((1u << (bits % 32)) | (bits >= 0xe0 ? 1u << 31 : 0));
  }
  std::vector<std::string> names;
  for (unsigned int i = 0; i < nkeys; ++i) names.push_back(in.text());
  const std::string text = in.text();

  std::vector<YDebugKey> keys;
  for (unsigned int i = 0; i < nkeys; ++i)
    keys.push_back({names[i].c_str(), values[i]});

  yfuzz::LogCounter log;
  if (null_table) {
    const unsigned int result = y_parse_debug_string(text.c_str(), nullptr, nkeys);
    YFUZZ_CHECK(result == 0);
    YFUZZ_CHECK(nkeys == 0 ? log.total() == 0
                           : log.one_check("keys != NULL || nkeys == 0"));
    return;
  }
  const unsigned int result =
      y_parse_debug_string(text.c_str(), keys.data(), nkeys);
  YFUZZ_CHECK(result == model_debug_flags(text, names, values));
  YFUZZ_CHECK(log.total() == 0);
}

// The directory part: the text before the last "/" without the run of "/"
// that ends it, "/" when nothing else is left, "." without any "/".
std::string model_dirname(const std::string &name) {
  const size_t last = name.rfind('/');
  if (last == std::string::npos) return ".";
  std::string head = name.substr(0, last);
  while (!head.empty() && head.back() == '/') head.pop_back();
  return head.empty() ? "/" : head;
}

void check_paths(const std::string &name) {
  const char *file_name = name.c_str();
  const size_t last = name.rfind('/');
  const char *base = y_basename(file_name);
  YFUZZ_CHECK(base == (last == std::string::npos ? file_name : file_name + last + 1));

  const bool absolute = !name.empty() && name[0] == '/';
  YFUZZ_CHECK(y_path_is_absolute(file_name) == (absolute ? TRUE : FALSE));
  YFUZZ_CHECK(y_path_skip_root(file_name) == (absolute ? file_name + 1 : nullptr));

  char *directory = y_dirname(file_name);
  YFUZZ_CHECK(directory == model_dirname(name));
  y_free(directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  check_debug_string(in);
  check_paths(in.text());
  return 0;
}
