// Calendar dates held as day numbers and day-month-year triples, each
// computed from the other on demand, with locale-aware parsing and
// formatting. Dates belong to their callers; the parse tables learned from
// the time locale are guarded by the date-parse lock.
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/yarvo.h"

namespace {

constexpr char kModuleName[] = "ydate";

static_assert(sizeof(YDate) == 8, "a date is two 32-bit words");

// ---- calendar tables --------------------------------------------------------

// Indexed [leap][month]; index 0 is no month.
constexpr unsigned char kDaysInMonth[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Indexed [leap][month].
constexpr unsigned short kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

constexpr bool is_leap(unsigned int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Both conversions count through years that start on 1 March, so that the
// leap day ends a year and the months before it follow a straight line:
// day k (0 is 1 March) of such a year lies in month (2141 k + 197913) >> 16
// (3 is March, 14 February), and month m begins (979 m - 2919) / 32 days in.

constexpr unsigned int day_number(unsigned int day, unsigned int month,
                                  unsigned int year) {
  const bool early = month <= 2;  // counts with the year before
  const unsigned int y = year - early;
  const unsigned int m = early ? month + 12 : month;
  const unsigned int century = y / 100;
  return 1461 * y / 4 - century + century / 4 + (979 * m - 2919) / 32 + day -
         306;
}

constexpr int weekday_of(unsigned int julian_days) {
  return static_cast<int>((julian_days - 1) % 7 + 1);
}

constexpr int kMonday = 1;
constexpr int kSunday = 7;

// The tests behind the exported predicates, on the unsigned values that
// the record's fields hold (a negative month arrives as a large one). The
// checks of a date's own fields and of values the module computes use
// them; a check of a day, month, year or day number that the caller passed
// calls the exported range predicate that its message names.
constexpr bool has_a_half(const YDate *d) { return d->julian || d->dmy; }
constexpr bool valid_month(unsigned int m) { return m >= 1 && m <= 12; }
constexpr bool valid_dmy(unsigned int day, unsigned int m, unsigned int y) {
  return valid_month(m) && day != 0 && y != 0 &&
         (day <= 28 || day <= kDaysInMonth[is_leap(y)][m]);
}

// Writes both words of a date at once. Dates are typically set and read
// back straight away, and narrow stores into the flags word would stall the
// wider loads that follow them. The spare bits are left zero.
void store(YDate *d, unsigned int julian_days, bool julian, bool dmy,
           unsigned int day, unsigned int month, unsigned int year) {
  YDate result{};
  result.julian_days = julian_days;
  result.julian = julian;
  result.dmy = dmy;
  result.day = day;
  result.month = month;
  result.year = static_cast<uint16_t>(year);
  *d = result;
}

// ---- the two representations ------------------------------------------------

// Both updates are inlined into the queries that need them: asking a date
// that holds one half for a field of the other costs no call beyond the
// query's own.

[[gnu::always_inline]] inline bool update_julian(YDate *d) {
  const unsigned int day = d->day, month = d->month, year = d->year;
  Y_RETURN_VAL_IF_FAIL_IN("y_date_update_julian",
                          valid_dmy(day, month, year),
                          "y_date_valid_dmy (d->day, d->month, d->year)",
                          false);
  store(d, day_number(day, month, year), true, true, day, month, year);
  return true;
}

[[gnu::always_inline]] inline bool update_dmy(YDate *d) {
  const unsigned int j = d->julian_days;
  Y_RETURN_VAL_IF_FAIL_IN("y_date_update_dmy", j != 0,
                          "y_date_valid_julian (d->julian_days)", false);
  // Centuries of 146097 days, then years of 1461 days per four, then the
  // day of a year that starts in March, counted from 1 March of year 0.
  // Every step stays bounded, so any day number yields a day and month in
  // range; past 31 December 65535 the year is meaningless. Over the days of
  // a century, multiplying by 2939745 / 2^32 divides by 1461 exactly: the
  // high word of the product is the year, the low word divided back gives
  // the day in it.
  const uint32_t n = 4 * (j + 305) + 3;
  const uint32_t century = n / 146097;
  const uint32_t in_century = n % 146097 | 3;
  const uint64_t scaled = uint64_t{2939745} * in_century;
  const auto year_of_century = static_cast<uint32_t>(scaled >> 32);
  const uint32_t day_of_year =  // 0 is 1 March
      static_cast<uint32_t>(scaled) / 2939745 / 4;
  const uint32_t month_day = 2141 * day_of_year + 197913;
  const uint32_t march_month = month_day >> 16;
  const bool next_year = day_of_year >= 306;  // January or February
  store(d, j, true, true, (month_day & 0xffff) / 2141 + 1,
        next_year ? march_month - 12 : march_month,
        100 * century + year_of_century + next_year);
  return true;
}

// Each returns whether the date now holds the half.
[[gnu::always_inline]] inline bool ensure_julian(YDate *d) {
  return d->julian || update_julian(d);
}

[[gnu::always_inline]] inline bool ensure_dmy(YDate *d) {
  return d->dmy || update_dmy(d);
}

// The opening checks of every query and arithmetic function: a date, a
// valid one, and the half it needs (julian or dmy), computed when missing.
#define Y_DATE_NEED_VAL(half, val)                                \
  Y_RETURN_VAL_IF_FAIL(d != NULL, val);                           \
  Y_RETURN_VAL_IF_FAIL_AS(has_a_half(d), "y_date_valid (d)", val); \
  Y_RETURN_VAL_IF_FAIL_AS(ensure_##half(d), "d->" #half, val)

#define Y_DATE_NEED(half)                                \
  Y_RETURN_IF_FAIL(d != NULL);                           \
  Y_RETURN_IF_FAIL_AS(has_a_half(d), "y_date_valid (d)"); \
  Y_RETURN_IF_FAIL_AS(ensure_##half(d), "d->" #half)

unsigned int day_of_year(const YDate *d) {
  return kDaysBeforeMonth[is_leap(d->year)][d->month] + d->day;
}

int weekday_of_new_year(unsigned int year) {
  return weekday_of(day_number(1, 1, year));
}

// Week number when weeks start on the weekday whose offset from 1 January
// is given as a (0 when the year starts on that weekday).
unsigned int week_of_year(unsigned int a, unsigned int doy) {
  return (a + doy - 1) / 7 + (a == 0 ? 1 : 0);
}

// A year has 53 weeks starting on first_weekday exactly when its first or
// last day falls on that weekday.
unsigned char weeks_in_year(unsigned short year, int first_weekday) {
  if (weekday_of_new_year(year) == first_weekday) return 53;
  if (weekday_of(day_number(31, 12, year)) == first_weekday) return 53;
  return 52;
}

void clamp_day_to_month(YDate *d) {
  const unsigned char last = kDaysInMonth[is_leap(d->year)][d->month];
  if (d->day > last) d->day = last;
}

template <typename T>
int three_way(T lhs, T rhs) {
  return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

}  // namespace

extern "C" {

// ---- creation and validity --------------------------------------------------

YDate *y_date_new(void) {
  return static_cast<YDate *>(y_malloc0(sizeof(YDate)));
}

YDate *y_date_new_dmy(unsigned char day, int m, unsigned short y) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_dmy (day, m, y), nullptr);
  YDate *d = y_date_new();
  store(d, 0, false, true, day, static_cast<unsigned int>(m), y);
  Y_ASSERT_AS(has_a_half(d), "y_date_valid (d)");
  return d;
}

YDate *y_date_new_julian(unsigned int j) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_julian (j), nullptr);
  YDate *d = y_date_new();
  store(d, j, true, false, 0, 0, 0);
  Y_ASSERT_AS(has_a_half(d), "y_date_valid (d)");
  return d;
}

void y_date_free(YDate *d) {
  Y_RETURN_IF_FAIL(d != NULL);
  y_free(d);
}

int y_date_valid(const YDate *d) {
  Y_RETURN_VAL_IF_FAIL(d != NULL, FALSE);
  return has_a_half(d);
}

int y_date_valid_month(int m) { return m >= 1 && m <= 12; }

int y_date_valid_year(unsigned short y) { return y != 0; }

int y_date_valid_day(unsigned char day) { return day >= 1 && day <= 31; }

int y_date_valid_weekday(int w) { return w >= 1 && w <= 7; }

int y_date_valid_julian(unsigned int j) { return j != 0; }

int y_date_valid_dmy(unsigned char day, int m, unsigned short y) {
  return valid_dmy(day, static_cast<unsigned int>(m), y);
}

void y_date_clear(YDate *d, unsigned int ndates) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(ndates != 0);
  std::memset(static_cast<void *>(d), 0, sizeof(YDate) * ndates);
}

// ---- queries ----------------------------------------------------------------
// The header has inline fast paths, macros of the same names, for the four
// accessors below and the two setters of whole halves; the names in
// parentheses keep those macros from expanding in the definitions.

unsigned int (y_date_julian)(YDate *d) {
  Y_DATE_NEED_VAL(julian, 0);
  return d->julian_days;
}

int y_date_weekday(YDate *d) {
  Y_DATE_NEED_VAL(julian, 0);
  return weekday_of(d->julian_days);
}

unsigned char (y_date_day)(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  return static_cast<unsigned char>(d->day);
}

int (y_date_month)(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  return static_cast<int>(d->month);
}

unsigned short (y_date_year)(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  return static_cast<unsigned short>(d->year);
}

unsigned int y_date_day_of_year(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  return day_of_year(d);
}

unsigned int y_date_monday_week_of_year(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  const unsigned int a =
      static_cast<unsigned int>(weekday_of_new_year(d->year) - kMonday);
  return week_of_year(a, day_of_year(d));
}

unsigned int y_date_sunday_week_of_year(YDate *d) {
  Y_DATE_NEED_VAL(dmy, 0);
  const unsigned int a =
      static_cast<unsigned int>(weekday_of_new_year(d->year) % kSunday);
  return week_of_year(a, day_of_year(d));
}

int y_date_is_first_of_month(YDate *d) {
  Y_DATE_NEED_VAL(dmy, FALSE);
  return d->day == 1;
}

int y_date_is_last_of_month(YDate *d) {
  Y_DATE_NEED_VAL(dmy, FALSE);
  return d->day == kDaysInMonth[is_leap(d->year)][d->month];
}

// ---- year queries -----------------------------------------------------------

int y_date_is_leap_year(unsigned short year) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_year (year), FALSE);
  return is_leap(year);
}

unsigned char y_date_days_in_month(int month, unsigned short year) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_year (year), 0);
  Y_RETURN_VAL_IF_FAIL(y_date_valid_month (month), 0);
  return kDaysInMonth[is_leap(year)][month];
}

unsigned char y_date_monday_weeks_in_year(unsigned short year) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_year (year), 0);
  return weeks_in_year(year, kMonday);
}

unsigned char y_date_sunday_weeks_in_year(unsigned short year) {
  Y_RETURN_VAL_IF_FAIL(y_date_valid_year (year), 0);
  return weeks_in_year(year, kSunday);
}

// ---- setters ----------------------------------------------------------------

void (y_date_set_dmy)(YDate *d, unsigned char day, int m, unsigned short y) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(y_date_valid_dmy (day, m, y));
  store(d, 0, false, true, day, static_cast<unsigned int>(m), y);
}

void (y_date_set_julian)(YDate *d, unsigned int j) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(y_date_valid_julian (j));
  store(d, j, true, false, 0, 0, 0);
}

}  // extern "C"

namespace {

// The field setters keep the other two fields: those of the day number when
// only it is set. The triple is valid once all three fields make a real day.
void make_triple_current(YDate *d) {
  if (d->julian && !d->dmy) update_dmy(d);
  d->julian = 0;
}

void recheck_triple(YDate *d) {
  d->dmy = valid_dmy(d->day, d->month, d->year);
}

}  // namespace

extern "C" {

void y_date_set_day(YDate *d, unsigned char day) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(y_date_valid_day (day));
  make_triple_current(d);
  d->day = day;
  recheck_triple(d);
}

void y_date_set_month(YDate *d, int m) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(y_date_valid_month (m));
  make_triple_current(d);
  d->month = static_cast<unsigned int>(m);
  recheck_triple(d);
}

void y_date_set_year(YDate *d, unsigned short y) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL(y_date_valid_year (y));
  make_triple_current(d);
  d->year = y;
  recheck_triple(d);
}

// ---- arithmetic -------------------------------------------------------------

void y_date_add_days(YDate *d, unsigned int ndays) {
  Y_DATE_NEED(julian);
  d->julian_days += ndays;
  d->dmy = 0;
}

void y_date_subtract_days(YDate *d, unsigned int ndays) {
  Y_DATE_NEED(julian);
  Y_RETURN_IF_FAIL(d->julian_days > ndays);
  d->julian_days -= ndays;
  d->dmy = 0;
}

void y_date_add_months(YDate *d, unsigned int nmonths) {
  Y_DATE_NEED(dmy);
  const uint64_t total = uint64_t{d->month} + nmonths - 1;
  d->month = static_cast<unsigned int>(total % 12 + 1);
  d->year = static_cast<uint16_t>(d->year + total / 12);
  clamp_day_to_month(d);
  d->julian = 0;
}

void y_date_subtract_months(YDate *d, unsigned int nmonths) {
  Y_DATE_NEED(dmy);
  // A month borrowed from the year counts among the years, so that the
  // check also refuses a result in year 0.
  const unsigned int months = nmonths % 12;
  const unsigned int years = nmonths / 12 + (d->month <= months ? 1 : 0);
  Y_RETURN_IF_FAIL(d->year > years);
  d->year -= years;
  d->month = d->month > months ? d->month - months : d->month + 12 - months;
  clamp_day_to_month(d);
  d->julian = 0;
}

void y_date_add_years(YDate *d, unsigned short nyears) {
  Y_DATE_NEED(dmy);
  d->year = static_cast<uint16_t>(d->year + nyears);
  if (d->month == 2 && d->day == 29 && !is_leap(d->year)) d->day = 28;
  d->julian = 0;
}

void y_date_subtract_years(YDate *d, unsigned short nyears) {
  Y_DATE_NEED(dmy);
  Y_RETURN_IF_FAIL(d->year > nyears);
  d->year -= nyears;
  if (d->month == 2 && d->day == 29 && !is_leap(d->year)) d->day = 28;
  d->julian = 0;
}

// ---- comparison and conversion ----------------------------------------------

int y_date_compare(YDate *lhs, YDate *rhs) {
  Y_RETURN_VAL_IF_FAIL(lhs != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(rhs != NULL, 0);
  Y_RETURN_VAL_IF_FAIL_AS(has_a_half(lhs), "y_date_valid (lhs)", 0);
  Y_RETURN_VAL_IF_FAIL_AS(has_a_half(rhs), "y_date_valid (rhs)", 0);
  if (lhs->julian && rhs->julian)
    return three_way(lhs->julian_days, rhs->julian_days);
  if (lhs->dmy && rhs->dmy) {
    if (lhs->year != rhs->year) return three_way(lhs->year, rhs->year);
    if (lhs->month != rhs->month) return three_way(lhs->month, rhs->month);
    return three_way(lhs->day, rhs->day);
  }
  ensure_julian(lhs);
  ensure_julian(rhs);
  Y_RETURN_VAL_IF_FAIL(lhs->julian, 0);
  Y_RETURN_VAL_IF_FAIL(rhs->julian, 0);
  return three_way(lhs->julian_days, rhs->julian_days);
}

void y_date_to_struct_tm(YDate *d, struct tm *tm) {
  Y_RETURN_IF_FAIL(d != NULL);
  Y_RETURN_IF_FAIL_AS(has_a_half(d), "y_date_valid (d)");
  Y_RETURN_IF_FAIL(tm != NULL);
  Y_RETURN_IF_FAIL_AS(ensure_dmy(d), "d->dmy");
  std::memset(tm, 0, sizeof *tm);
  tm->tm_mday = static_cast<int>(d->day);
  tm->tm_mon = static_cast<int>(d->month) - 1;
  tm->tm_year = static_cast<int>(d->year) - 1900;
  tm->tm_wday = y_date_weekday(d) % kSunday;
  tm->tm_yday = static_cast<int>(y_date_day_of_year(d)) - 1;
  tm->tm_isdst = -1;
}

}  // extern "C"

// ---- parsing ----------------------------------------------------------------

namespace {

enum DateField { kDayField = 0, kMonthField = 1, kYearField = 2 };

struct YDateParseTokens {
  int num_ints;    // digit groups found, at most 4
  int numbers[3];  // the first three, 0 where absent
  int month;       // the month named in the text, 0 when none
};

constexpr int kMaxDigits = 11;
constexpr int kMonthNameBuffer = 128;
constexpr unsigned short kCenturyPivotYear = 1930;
constexpr int kLatestParsedYear = 7999;

YStaticMutex date_parse_lock = Y_STATIC_MUTEX_INIT;

// Learned from the time locale named parse_locale; guarded by
// date_parse_lock. Month names are lower-cased, indexed 1 to 12.
char *parse_locale = nullptr;
char *month_long_names[13] = {};
char *month_short_names[13] = {};
int field_order[3] = {kDayField, kMonthField, kYearField};
bool two_digit_years = false;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// A group may hold up to 11 digits, beyond the int range; such a number is
// refused by the reading rules, so it saturates instead of overflowing.
int group_value(const char *digits, int count) {
  long long value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int find_month_name(const char *str) {
  char lowered[kMonthNameBuffer];
  std::strncpy(lowered, str, sizeof lowered - 1);
  lowered[sizeof lowered - 1] = '\0';
  y_strdown(lowered);
  for (int m = 1; m <= 12; ++m)
    if (std::strstr(lowered, month_long_names[m]) != nullptr ||
        std::strstr(lowered, month_short_names[m]) != nullptr)
      return m;
  return 0;
}

void y_date_fill_parse_tokens(const char *str, YDateParseTokens *pt) {
  *pt = YDateParseTokens{};
  const char *s = str;
  while (*s != '\0' && pt->num_ints < 4) {
    const char *group = s;
    while (s - group < kMaxDigits && is_digit(*s)) ++s;
    const int digits = static_cast<int>(s - group);
    if (digits > 0) {
      if (pt->num_ints < 3)
        pt->numbers[pt->num_ints] = group_value(group, digits);
      ++pt->num_ints;
    }
    if (*s == '\0') break;
    ++s;  // the separator, or a twelfth digit
  }
  if (pt->num_ints <= 2) pt->month = find_month_name(str);
}

void replace_name(char **slot, char *buffer) {
  y_strdown(buffer);
  y_free(*slot);
  *slot = y_strdup(buffer);
}

// Month names come from formatting the first of each month; the order of
// the fields and the width of years from the locale's own form of
// 4 July 1976.
void learn_locale(const char *locale) {
  y_free(parse_locale);
  parse_locale = y_strdup(locale);
  char buffer[kMonthNameBuffer];
  YDate d;
  for (int m = 1; m <= 12; ++m) {
    y_date_set_dmy(&d, 1, m, 1);
    y_date_strftime(buffer, sizeof buffer, "%b", &d);
    replace_name(&month_short_names[m], buffer);
    y_date_strftime(buffer, sizeof buffer, "%B", &d);
    replace_name(&month_long_names[m], buffer);
  }
  y_date_set_dmy(&d, 4, 7, 1976);
  y_date_strftime(buffer, sizeof buffer, "%x", &d);
  YDateParseTokens sample;
  y_date_fill_parse_tokens(buffer, &sample);
  for (int k = 0; k < sample.num_ints && k < 3; ++k) {
    switch (sample.numbers[k]) {
      case 4: field_order[k] = kDayField; break;
      case 7: field_order[k] = kMonthField; break;
      case 76:
        two_digit_years = true;
        field_order[k] = kYearField;
        break;
      case 1976: field_order[k] = kYearField; break;
      default: break;
    }
  }
}

bool prepare_to_parse(const char *str, YDateParseTokens *pt) {
  const char *locale = std::setlocale(LC_TIME, nullptr);
  Y_RETURN_VAL_IF_FAIL_IN("y_date_prepare_to_parse", locale != NULL,
                          "locale != NULL", false);
  if (parse_locale == nullptr || std::strcmp(parse_locale, locale) != 0)
    learn_locale(locale);
  y_date_fill_parse_tokens(str, pt);
  return true;
}

struct ParsedTriple {
  int day = 0;
  int month = 0;
  int year = 0;
};

// Two-digit years of a locale that writes them fall in the hundred years
// from the pivot year.
int window_year(int year) {
  if (!two_digit_years || year > 99) return year;
  const int century = kCenturyPivotYear / 100;
  const int rest = kCenturyPivotYear % 100;
  return year + 100 * century + (rest > year ? 100 : 0);
}

// Judged on the ints themselves, so that a large number cannot pass
// through narrowing to the fields' widths.
bool is_real_day(const ParsedTriple &t) {
  return t.day >= 1 && t.day <= 31 && t.month >= 1 && t.year >= 1 &&
         t.year <= 65535 &&
         valid_dmy(static_cast<unsigned int>(t.day),
                   static_cast<unsigned int>(t.month),
                   static_cast<unsigned int>(t.year));
}

ParsedTriple read_one_number(const YDateParseTokens &pt) {
  ParsedTriple t;
  const int n = pt.numbers[0];
  if (pt.month != 0) {
    t.day = 1;
    t.month = pt.month;
    t.year = n;
  } else {
    t.day = n % 100;
    t.month = n / 100 % 100;
    t.year = window_year(n / 10000);
  }
  return t;
}

// Two numbers and no month name are a month and a year; two numbers and a
// name are a day and a year. The walk of the locale's order ends once the
// numbers are used up, so a field after the last number is not filled (in
// a year-first order, two numbers without a name leave no day).
ParsedTriple read_in_locale_order(const YDateParseTokens &pt) {
  ParsedTriple t;
  int next = 0;
  const auto take = [&](int *field) {
    if (next >= pt.num_ints) return false;
    *field = pt.numbers[next++];
    return true;
  };
  const bool month_and_year = pt.num_ints == 2 && pt.month == 0;
  const bool named_month = pt.num_ints == 2 && pt.month != 0;
  for (int field : field_order) {
    if (next >= pt.num_ints) break;
    switch (field) {
      case kDayField:
        if (month_and_year)
          t.day = 1;
        else
          take(&t.day);
        break;
      case kMonthField:
        if (named_month)
          t.month = pt.month;
        else
          take(&t.month);
        break;
      default:
        if (take(&t.year)) t.year = window_year(t.year);
        break;
    }
  }
  return t;
}

ParsedTriple read_year_month_day(const YDateParseTokens &pt) {
  ParsedTriple t;
  t.year = two_digit_years && pt.numbers[0] <= 99 ? 0 : pt.numbers[0];
  t.month = pt.numbers[1];
  t.day = pt.numbers[2];
  return t;
}

bool read_tokens(const YDateParseTokens &pt, ParsedTriple *t) {
  switch (pt.num_ints) {
    case 0:
    case 4:
      return false;
    case 1:
      *t = read_one_number(pt);
      return true;
    default:
      *t = read_in_locale_order(pt);
      if (pt.num_ints == 3 && !is_real_day(*t)) *t = read_year_month_day(pt);
      return true;
  }
}

}  // namespace

extern "C" {

void y_date_set_parse(YDate *d, const char *str) {
  Y_RETURN_IF_FAIL(d != NULL);
  y_date_clear(d, 1);
  if (str == nullptr) return;
  yarvo::internal::LockGuard guard(date_parse_lock);
  YDateParseTokens pt;
  if (!prepare_to_parse(str, &pt)) return;
  ParsedTriple t;
  if (!read_tokens(pt, &t)) return;
  if (t.year > kLatestParsedYear || !is_real_day(t)) return;
  store(d, 0, false, true, static_cast<unsigned int>(t.day),
        static_cast<unsigned int>(t.month), static_cast<unsigned int>(t.year));
}

// ---- time values and formatting ---------------------------------------------

void y_date_set_time(YDate *d, long time_value) {
  Y_RETURN_IF_FAIL(d != NULL);
  const time_t when = time_value;
  struct tm local;
  Y_RETURN_IF_FAIL_AS(localtime_r(&when, &local) != nullptr, "ptm");
  const long day = local.tm_mday;
  const long month = local.tm_mon + 1L;
  const long year = local.tm_year + 1900L;
  // Years outside 1 to 65535 do not fit the triple; the date stays as it
  // was rather than take a wrapped year.
  Y_RETURN_IF_FAIL_AS(
      year >= 1 && year <= 65535 &&
          valid_dmy(static_cast<unsigned int>(day),
                    static_cast<unsigned int>(month),
                    static_cast<unsigned int>(year)),
      "y_date_valid_dmy (d->day, d->month, d->year)");
  store(d, 0, false, true, static_cast<unsigned int>(day),
        static_cast<unsigned int>(month), static_cast<unsigned int>(year));
}

unsigned long y_date_strftime(char *s, unsigned long slen, const char *format,
                              YDate *d) {
  Y_RETURN_VAL_IF_FAIL(d != NULL, 0);
  Y_RETURN_VAL_IF_FAIL_AS(has_a_half(d), "y_date_valid (d)", 0);
  Y_RETURN_VAL_IF_FAIL(slen > 0, 0);
  Y_RETURN_VAL_IF_FAIL(format != 0, 0);
  Y_RETURN_VAL_IF_FAIL(s != 0, 0);
  struct tm tm;
  y_date_to_struct_tm(d, &tm);
  // A day number without a triple has been reported by the conversion.
  const size_t length = d->dmy ? std::strftime(s, slen, format, &tm) : 0;
  if (length == 0) s[0] = '\0';
  return length;
}

}  // extern "C"
