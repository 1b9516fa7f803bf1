// Parsing a date from any text under the "C" time locale or a German one,
// then formatting, arithmetic, setters and queries on the result, each
// checked against models of this file: the reading rules of the parser on
// month names and a field order learned from the locale with strftime
// itself; a calendar from the day count of the proleptic Gregorian
// calendar; strftime of the same broken-down time as the oracle of the
// formatting and of the week numbers.
//
// Input: a byte choosing the locale, the text to parse (NUL-terminated),
// then a stream of operations, each an opcode byte and its operands.
#include <clocale>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "fuzz/yfuzz.hh"

namespace {

constexpr const char *kLocales[] = {"C", "de_DE.UTF-8"};
bool german_available = false;

// ---- calendar model -----------------------------------------------------

// Days from 1 January 1970 of a proleptic Gregorian date, by eras of 400
// years that start on 1 March.
long long days_from_civil(long long y, unsigned int m, unsigned int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  unsigned int day, month, year;
};

Civil civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const unsigned int d = static_cast<unsigned int>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned int m = static_cast<unsigned int>(mp < 10 ? mp + 3 : mp - 9);
  return {d, m, static_cast<unsigned int>(yoe + era * 400 + (m <= 2))};
}

const long long kDayZero = days_from_civil(1, 1, 1) - 1;  // day number 0
constexpr unsigned int kLastDayNumber = 23936166;          // 31 December 65535

unsigned int day_number(const Civil &c) {
  return static_cast<unsigned int>(days_from_civil(c.year, c.month, c.day) - kDayZero);
}

Civil civil_of_day_number(unsigned int j) { return civil_from_days(kDayZero + j); }

unsigned int days_in_month(unsigned int m, unsigned int y) {
  const long long first = days_from_civil(y, m, 1);
  return static_cast<unsigned int>(m == 12 ? days_from_civil(y + 1, 1, 1) - first
                                           : days_from_civil(y, m + 1, 1) - first);
}

bool is_real_day(long long d, long long m, long long y) {
  return y >= 1 && y <= 65535 && m >= 1 && m <= 12 && d >= 1 &&
         d <= days_in_month(static_cast<unsigned int>(m), static_cast<unsigned int>(y));
}

int weekday(const Civil &c) {  // 1 Monday ... 7 Sunday
  const long long days = days_from_civil(c.year, c.month, c.day);
  return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
}

unsigned int day_of_year(const Civil &c) {
  return static_cast<unsigned int>(days_from_civil(c.year, c.month, c.day) -
                                   days_from_civil(c.year, 1, 1) + 1);
}

// The broken-down time of a date at midnight, daylight saving unknown.
struct tm tm_of(const Civil &c) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_mday = static_cast<int>(c.day);
  tm.tm_mon = static_cast<int>(c.month) - 1;
  tm.tm_year = static_cast<int>(c.year) - 1900;
  tm.tm_wday = weekday(c) % 7;
  tm.tm_yday = static_cast<int>(day_of_year(c)) - 1;
  tm.tm_isdst = -1;
  return tm;
}

std::string strftime_of(const char *format, const Civil &c) {
  char buffer[64];
  const struct tm tm = tm_of(c);
  return std::strftime(buffer, sizeof buffer, format, &tm) != 0 ? buffer : "";
}

unsigned int week_number(const char *format, const Civil &c) {
  return static_cast<unsigned int>(std::atoi(strftime_of(format, c).c_str()));
}

// ---- parser model -------------------------------------------------------

// What the parser learns from the time locale: lower-cased month names,
// the order of day (0), month (1) and year (2), and whether years are
// written with two digits. That last one, once learned, stays for the
// process, as in the library.
struct Learned {
  std::string locale;
  std::string long_names[13], short_names[13];
  int order[3] = {0, 1, 2};
  bool two_digit_years = false;
};
Learned learned;

std::string lowered(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

struct Tokens {
  int count = 0;
  int numbers[3] = {};
  int month = 0;
};

// Digit groups of up to 11 digits, each ended by one skipped character;
// numbers beyond the int range saturate.
Tokens tokens_of(const std::string &text) {
  Tokens t;
  size_t i = 0;
  while (i < text.size() && t.count < 4) {
    const size_t start = i;
    while (i < text.size() && i - start < 11 && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > start) {
      const long long value = std::stoll(text.substr(start, i - start));
      if (t.count < 3) t.numbers[t.count] = value > INT_MAX ? INT_MAX : static_cast<int>(value);
      ++t.count;
    }
    if (i >= text.size()) break;
    ++i;
  }
  if (t.count <= 2) {
    const std::string lower = lowered(text.substr(0, 127));
    for (int m = 1; m <= 12 && t.month == 0; ++m)
      if (lower.find(learned.long_names[m]) != std::string::npos ||
          lower.find(learned.short_names[m]) != std::string::npos)
        t.month = m;
  }
  return t;
}

void learn(const char *locale) {
  if (learned.locale == locale) return;
  learned.locale = locale;
  for (unsigned int m = 1; m <= 12; ++m) {
    learned.short_names[m] = lowered(strftime_of("%b", {1, m, 1}));
    learned.long_names[m] = lowered(strftime_of("%B", {1, m, 1}));
  }
  const Tokens sample = tokens_of(strftime_of("%x", {4, 7, 1976}));
  for (int k = 0; k < sample.count && k < 3; ++k) {
    switch (sample.numbers[k]) {
      case 4: learned.order[k] = 0; break;
      case 7: learned.order[k] = 1; break;
      case 76:
        learned.two_digit_years = true;
        learned.order[k] = 2;
        break;
      case 1976: learned.order[k] = 2; break;
      default: break;
    }
  }
}

long long windowed(long long year) {
  if (!learned.two_digit_years || year > 99) return year;
  return year + 1900 + (30 > year ? 100 : 0);
}

// The date a text reads as, or false.
bool model_parse(const std::string &text, Civil *out) {
  learn(std::setlocale(LC_TIME, nullptr));
  const Tokens t = tokens_of(text);
  long long day = 0, month = 0, year = 0;
  if (t.count == 0 || t.count == 4) return false;
  if (t.count == 1) {
    const long long n = t.numbers[0];
    if (t.month != 0) {
      day = 1, month = t.month, year = n;
    } else {
      day = n % 100, month = n / 100 % 100, year = windowed(n / 10000);
    }
  } else {
    int next = 0;
    for (int field : learned.order) {
      if (next >= t.count) break;  // the numbers are used up
      if (field == 0) {
        day = t.count == 2 && t.month == 0 ? 1 : t.numbers[next++];
      } else if (field == 1) {
        month = t.count == 2 && t.month != 0 ? t.month : t.numbers[next++];
      } else {
        year = windowed(t.numbers[next++]);
      }
    }
    if (t.count == 3 && !is_real_day(day, month, year)) {
      year = learned.two_digit_years && t.numbers[0] <= 99 ? 0 : t.numbers[0];
      month = t.numbers[1];
      day = t.numbers[2];
    }
  }
  if (year > 7999 || !is_real_day(day, month, year)) return false;
  *out = {static_cast<unsigned int>(day), static_cast<unsigned int>(month),
          static_cast<unsigned int>(year)};
  return true;
}

// ---- the date under test and its model ----------------------------------

// The fields a date holds: a real day when valid, else whatever the field
// setters left (zero for a cleared date).
struct Model {
  bool valid = false;
  Civil c = {0, 0, 0};
};

// Through a copy: queries fill in the half a date lacks, and the next
// operation should meet the date as the last one left it.
void check_date(const YDate *d, const Model &m) {
  YDate copy = *d;
  YFUZZ_CHECK(y_date_valid(&copy) == (m.valid ? TRUE : FALSE));
  if (!m.valid) return;
  YFUZZ_CHECK(y_date_day(&copy) == m.c.day && y_date_month(&copy) == static_cast<int>(m.c.month) &&
              y_date_year(&copy) == m.c.year);
  YFUZZ_CHECK(y_date_julian(&copy) == day_number(m.c));
}

void set_model(Model &m, const Civil &c) {
  m.valid = true;
  m.c = c;
}

// The checks of an invalid date: one report, nothing else changes.
void check_refused(yfuzz::LogCounter &log, const char *expression) {
  YFUZZ_CHECK(log.one_check(expression));
  log.clear();
}

void check_queries(YDate *d, const Model &m, yfuzz::LogCounter &log) {
  if (!m.valid) {
    YFUZZ_CHECK(y_date_weekday(d) == 0);
    check_refused(log, "y_date_valid (d)");
    YFUZZ_CHECK(y_date_day_of_year(d) == 0);
    check_refused(log, "y_date_valid (d)");
    YFUZZ_CHECK(y_date_is_last_of_month(d) == FALSE);
    check_refused(log, "y_date_valid (d)");
    return;
  }
  const Civil &c = m.c;
  YFUZZ_CHECK(y_date_weekday(d) == weekday(c));
  YFUZZ_CHECK(y_date_day_of_year(d) == day_of_year(c));
  YFUZZ_CHECK(y_date_monday_week_of_year(d) == week_number("%W", c));
  YFUZZ_CHECK(y_date_sunday_week_of_year(d) == week_number("%U", c));
  YFUZZ_CHECK(y_date_is_first_of_month(d) == (c.day == 1 ? TRUE : FALSE));
  YFUZZ_CHECK(y_date_is_last_of_month(d) ==
              (c.day == days_in_month(c.month, c.year) ? TRUE : FALSE));
  const auto year = static_cast<unsigned short>(c.year);
  YFUZZ_CHECK(y_date_days_in_month(static_cast<int>(c.month), year) ==
              days_in_month(c.month, c.year));
  YFUZZ_CHECK(y_date_is_leap_year(year) == (days_in_month(2, c.year) == 29 ? TRUE : FALSE));
  // The number of weeks is the number of the year's last day.
  const Civil last = {31, 12, c.year};
  YFUZZ_CHECK(y_date_monday_weeks_in_year(year) == week_number("%W", last));
  YFUZZ_CHECK(y_date_sunday_weeks_in_year(year) == week_number("%U", last));
  struct tm tm;
  y_date_to_struct_tm(d, &tm);
  const struct tm expected = tm_of(c);
  YFUZZ_CHECK(tm.tm_sec == 0 && tm.tm_min == 0 && tm.tm_hour == 0);
  YFUZZ_CHECK(tm.tm_mday == expected.tm_mday && tm.tm_mon == expected.tm_mon &&
              tm.tm_year == expected.tm_year);
  YFUZZ_CHECK(tm.tm_wday == expected.tm_wday && tm.tm_yday == expected.tm_yday &&
              tm.tm_isdst == -1);
}

// y_date_strftime() into a buffer of exactly slen bytes, against strftime.
void check_strftime(YDate *d, const Model &m, const std::string &format,
                    unsigned long slen, yfuzz::LogCounter &log) {
  std::vector<char> buffer(slen == 0 ? 1 : slen, 'x');
  const unsigned long written = y_date_strftime(buffer.data(), slen, format.c_str(), d);
  if (!m.valid) {
    YFUZZ_CHECK(written == 0);
    check_refused(log, "y_date_valid (d)");
    return;
  }
  if (slen == 0) {
    YFUZZ_CHECK(written == 0);
    check_refused(log, "slen > 0");
    return;
  }
  std::vector<char> expected(slen);
  const struct tm tm = tm_of(m.c);
  const size_t length = std::strftime(expected.data(), slen, format.c_str(), &tm);
  if (length == 0) expected[0] = '\0';
  YFUZZ_CHECK(written == length);
  YFUZZ_CHECK(std::strcmp(buffer.data(), expected.data()) == 0);
}

// Amounts of every size: a few, up to a lifetime, any 32-bit number.
unsigned int amount(yfuzz::Reader &in) {
  switch (in.below(3)) {
    case 0: return in.byte();
    case 1: return in.wide_below(1 << 16);
    default: return static_cast<unsigned int>(in.word());
  }
}

void add_or_subtract_days(YDate *d, Model &m, bool add, unsigned int n,
                          yfuzz::LogCounter &log) {
  if (!m.valid) {
    add ? y_date_add_days(d, n) : y_date_subtract_days(d, n);
    check_refused(log, "y_date_valid (d)");
    return;
  }
  const unsigned int j = day_number(m.c);
  if (add) {
    if (static_cast<unsigned long long>(j) + n > kLastDayNumber) return;  // outside the calendar
    y_date_add_days(d, n);
    m.c = civil_of_day_number(j + n);
    return;
  }
  y_date_subtract_days(d, n);
  if (j > n)
    m.c = civil_of_day_number(j - n);
  else
    check_refused(log, "d->julian_days > ndays");
}

void clamp_day(Civil &c) {
  const unsigned int last = days_in_month(c.month, c.year);
  if (c.day > last) c.day = last;
}

void add_or_subtract_months(YDate *d, Model &m, bool add, unsigned int n,
                            yfuzz::LogCounter &log) {
  if (!m.valid) {
    add ? y_date_add_months(d, n) : y_date_subtract_months(d, n);
    check_refused(log, "y_date_valid (d)");
    return;
  }
  Civil c = m.c;
  if (add) {
    const unsigned long long total = c.month + static_cast<unsigned long long>(n) - 1;
    if (c.year + total / 12 > 65535) return;  // outside the calendar
    c.month = static_cast<unsigned int>(total % 12 + 1);
    c.year += static_cast<unsigned int>(total / 12);
    clamp_day(c);
    y_date_add_months(d, n);
    m.c = c;
    return;
  }
  // A month borrowed from the year counts among the years taken.
  const long long months = c.month - static_cast<long long>(n % 12);
  const long long years = n / 12 + (months <= 0 ? 1 : 0);
  y_date_subtract_months(d, n);
  if (c.year <= years) {
    check_refused(log, "d->year > years");
    return;
  }
  c.year -= static_cast<unsigned int>(years);
  c.month = static_cast<unsigned int>(months <= 0 ? months + 12 : months);
  clamp_day(c);
  m.c = c;
}

void add_or_subtract_years(YDate *d, Model &m, bool add, unsigned short n,
                           yfuzz::LogCounter &log) {
  if (!m.valid) {
    add ? y_date_add_years(d, n) : y_date_subtract_years(d, n);
    check_refused(log, "y_date_valid (d)");
    return;
  }
  Civil c = m.c;
  if (add) {
    if (c.year + n > 65535) return;  // outside the calendar
    c.year += n;
    y_date_add_years(d, n);
  } else {
    y_date_subtract_years(d, n);
    if (c.year <= n) {
      check_refused(log, "d->year > nyears");
      return;
    }
    c.year -= n;
  }
  clamp_day(c);  // 29 February to 28 in a common year
  m.c = c;
}

// One field at a time, from any value: the date is valid exactly when the
// three fields make a real day.
void set_field(yfuzz::Reader &in, YDate *d, Model &m, yfuzz::LogCounter &log) {
  const unsigned int which = in.below(3);
  if (which == 0) {
    const auto day = static_cast<unsigned char>(in.below(34));
    y_date_set_day(d, day);
    if (day < 1 || day > 31) return check_refused(log, "y_date_valid_day (day)");
    m.c.day = day;
  } else if (which == 1) {
    const int month = static_cast<int>(in.below(16)) - 1;
    y_date_set_month(d, month);
    if (month < 1 || month > 12) return check_refused(log, "y_date_valid_month (m)");
    m.c.month = static_cast<unsigned int>(month);
  } else {
    const auto year = static_cast<unsigned short>(in.wide_below(1 << 16));
    y_date_set_year(d, year);
    if (year == 0) return check_refused(log, "y_date_valid_year (y)");
    m.c.year = year;
  }
  m.valid = is_real_day(m.c.day, m.c.month, m.c.year);
}

Civil any_day(yfuzz::Reader &in) {
  Civil c;
  c.year = in.wide_below(65535) + 1;
  c.month = in.below(12) + 1;
  c.day = in.below(days_in_month(c.month, c.year)) + 1;
  return c;
}

// Set as a triple or as a day number, or refused.
void set_whole(yfuzz::Reader &in, YDate *d, Model &m, yfuzz::LogCounter &log) {
  switch (in.below(3)) {
    case 0: {
      const Civil c = any_day(in);
      y_date_set_dmy(d, static_cast<unsigned char>(c.day), static_cast<int>(c.month),
                     static_cast<unsigned short>(c.year));
      set_model(m, c);
      break;
    }
    case 1: {
      const unsigned int j = static_cast<unsigned int>(in.word() % kLastDayNumber) + 1;
      y_date_set_julian(d, j);
      set_model(m, civil_of_day_number(j));
      break;
    }
    default: {  // 30 February, day 0 or month 13: refused, nothing changes
      const auto day = static_cast<unsigned char>(in.below(3) == 0 ? 0 : 30);
      const int month = in.below(2) == 0 ? 2 : 13;
      y_date_set_dmy(d, day, month, 2001);
      check_refused(log, "y_date_valid_dmy (day, m, y)");
      break;
    }
  }
}

int three_way(unsigned int a, unsigned int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Against a day made either way.
void compare(yfuzz::Reader &in, YDate *d, const Model &m, yfuzz::LogCounter &log) {
  YDate *other;
  Civil c = any_day(in);
  if (in.byte() & 1) {
    other = y_date_new_julian(day_number(c));
  } else {
    other = y_date_new_dmy(static_cast<unsigned char>(c.day), static_cast<int>(c.month),
                           static_cast<unsigned short>(c.year));
  }
  const int order = y_date_compare(d, other);
  if (!m.valid) {
    YFUZZ_CHECK(order == 0);
    check_refused(log, "y_date_valid (lhs)");
  } else {
    YFUZZ_CHECK(order == three_way(day_number(m.c), day_number(c)));
    YFUZZ_CHECK(y_date_compare(other, d) == -order);
    YFUZZ_CHECK(y_date_compare(d, d) == 0);
  }
  y_date_free(other);
}

// A time value as localtime_r() reads it; values it cannot convert, or
// whose year leaves the calendar, are refused and change nothing.
void set_time(yfuzz::Reader &in, YDate *d, Model &m, yfuzz::LogCounter &log) {
  const long value = (in.byte() & 1) ? static_cast<long>(in.word())
                                     : static_cast<long>(static_cast<int32_t>(in.word()));
  y_date_set_time(d, value);
  const time_t when = value;
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return check_refused(log, "ptm");
  const long long year = local.tm_year + 1900LL;
  if (year < 1 || year > 65535)
    return check_refused(log, "y_date_valid_dmy (d->day, d->month, d->year)");
  set_model(m, {static_cast<unsigned int>(local.tm_mday),
                static_cast<unsigned int>(local.tm_mon + 1), static_cast<unsigned int>(year)});
}

void parse(YDate *d, Model &m, const std::string &text) {
  y_date_set_parse(d, text.c_str());
  Civil c;
  m = Model{};
  if (model_parse(text, &c)) set_model(m, c);
}

void run_operation(yfuzz::Reader &in, YDate *d, Model &m) {
  yfuzz::LogCounter log;
  const uint8_t op = in.byte();
  const bool add = op & 0x80;
  switch (op % 10) {
    case 0: {
      const unsigned long slen = (op & 0x40) ? 0 : in.below(200) + 1;
      check_strftime(d, m, in.text().substr(0, 200), slen, log);
      break;
    }
    case 1:
      add_or_subtract_days(d, m, add, amount(in), log);
      break;
    case 2:
      add_or_subtract_months(d, m, add, amount(in), log);
      break;
    case 3:
      add_or_subtract_years(d, m, add, static_cast<unsigned short>(amount(in)), log);
      break;
    case 4:
      set_field(in, d, m, log);
      break;
    case 5:
      set_whole(in, d, m, log);
      break;
    case 6:
      compare(in, d, m, log);
      break;
    case 7:
      set_time(in, d, m, log);
      break;
    case 8:
      parse(d, m, in.text());
      break;
    default:
      check_queries(d, m, log);
      break;
  }
  YFUZZ_CHECK(log.total() == 0);
  check_date(d, m);
  YFUZZ_CHECK(log.total() == 0);
}

void use_locale(unsigned int which) {
  const char *name = kLocales[german_available ? which % 2 : 0];
  const char *current = std::setlocale(LC_TIME, nullptr);
  if (current == nullptr || std::strcmp(current, name) != 0) std::setlocale(LC_TIME, name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The German locale comes from the machine, or else from the build tree.
  if (std::setlocale(LC_TIME, kLocales[1]) == nullptr) {
    setenv("LOCPATH", YFUZZ_LOCALE_DIR, 1);
    german_available = std::setlocale(LC_TIME, kLocales[1]) != nullptr;
  } else {
    german_available = true;
  }
  if (!german_available)
    std::fprintf(stderr, "date_fuzz: no %s locale; parsing under \"C\" only\n", kLocales[1]);
  std::setlocale(LC_TIME, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  yfuzz::Reader in(data, size);
  use_locale(in.byte());
  YDate *d = y_date_new();
  Model m;
  parse(d, m, in.text());
  check_date(d, m);
  while (!in.empty()) run_operation(in, d, m);
  y_date_free(d);
  return 0;
}
