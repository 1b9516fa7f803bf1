/*
 * Checks a calendar date that holds a day number, a day/month/year triple, or both, with the flags
 * julian and dmy telling which half is current. Tests build a date from one half, call the library
 * so that it must compute the other, and compare the result with literal tables, a separately
 * written calendar, or the exported twin of a header macro. Refused calls are judged by the
 * messages a log recorder collects, so a recorder is cleared or made anew between calls, and often
 * by a byte comparison showing the date unchanged. The parsing and time tests also depend on
 * process-wide state, the time locale and TZ, which small scope objects set and reset.
 */
#include <dlfcn.h>
#include <pthread.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

// Gives a date with only the triple current. Clearing first matters because the setter leaves the
// record alone when it refuses a value: a bad triple then comes back as an invalid date, not as
// whatever was on the stack.
YDate dmy(unsigned char day, int month, unsigned short year) {
  YDate d;
  y_date_clear(&d, 1);
  y_date_set_dmy(&d, day, month, year);
  return d;
}

// Gives a date with only the day number current, so a later question about day, month or year has
// to compute the triple. Tests use it to force that conversion.
YDate julian(unsigned int j) {
  YDate d;
  y_date_clear(&d, 1);
  y_date_set_julian(&d, j);
  return d;
}

// The fields are plain ints, wider than those of the date, so test arithmetic such as stepping to
// month 13 needs no care about narrowing. The defaulted equality also supplies the != used in the
// long loops.
struct Triple {
  int day;
  int month;
  int year;
  bool operator==(const Triple &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Triple &t) {
  return out << t.day << "/" << t.month << "/" << t.year;
}

// Takes a mutable date because reading a field may compute the triple and store it. A date that
// held only a day number holds both halves afterwards, which matters to tests that compare records
// or flags.
Triple triple_of(YDate *d) {
  return {y_date_day(d), y_date_month(d), y_date_year(d)};
}

// The expressions of the check messages recorded, in order, for calls that
// report more than one.
std::vector<std::string> expressions(const ytest::LogRecorder &recorder) {
  std::vector<std::string> out;
  for (const std::string &message : recorder.messages()) {
    // The expression runs from the first backquote to the last closing mark. Searching for the end
    // from the back keeps a quote inside the expression from cutting it short. A message without
    // both marks is kept whole, so an unexpected log line still shows up in the comparison.
    const size_t open = message.find('`');
    const size_t close = message.rfind("' failed.");
    out.push_back(open == std::string::npos || close == std::string::npos
                      ? message
                      : message.substr(open + 1, close - open - 1));
  }
  return out;
}

// The plain calendar, written out independently of the library.
bool leap(int year) {
  // The century rule in numbers: 1900 divides by 4 but also by 100 and not by 400, so it is a
  // common year, while 2000 divides by 400 and is a leap year.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table directly; the caller wraps month 13 to 1
// before it asks again.
int month_length(int month, int year) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30,
                                 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kLengths[month - 1];
}

// ---- day numbers and weekdays -----------------------------------------------

struct DayCase {
  // Weekdays run from 1 for Monday to 7 for Sunday. As day 1 is a Monday, the weekday of day n is
  // (n - 1) % 7 + 1; for 730120 that is 730119 % 7 + 1 = 6.
  int day, month, year;
  unsigned int julian;
  int weekday;
};

const DayCase kDays[] = {
    {1, 1, 1, 1, 1},           // the first day, a Monday
    {1, 1, 2000, 730120, 6},   // a Saturday
    {29, 2, 2000, 730179, 2},  // leap day of a century leap year
    {28, 2, 2001, 730544, 3},
    {31, 12, 65535, 23936166, 2},  // the last day
};

TEST(DateModel, DayNumbersAndWeekdaysInBothDirections) {
  for (const DayCase &c : kDays) {
    // Two separate dates are needed. Once a date has answered a query for its missing half it may
    // hold both, and would no longer exercise the conversion in the other direction.
    YDate from_dmy = dmy(c.day, c.month, c.year);
    EXPECT_EQ(y_date_julian(&from_dmy), c.julian) << c.year;
    EXPECT_EQ(y_date_weekday(&from_dmy), c.weekday) << c.year;
    YDate from_julian = julian(c.julian);
    EXPECT_EQ(triple_of(&from_julian), (Triple{c.day, c.month, c.year}));
    EXPECT_EQ(y_date_weekday(&from_julian), c.weekday) << c.year;
  }
}

TEST(DateModel, EveryDayNumberMatchesTheCalendarAndRoundTrips) {
  // The expected date is stepped forward by the plain calendar and never derived from a day
  // number, so an error in the library's conversion cannot be repeated here.
  Triple expected{1, 1, 1};
  // The upper bound is the number of days in years 1 to 65535: 65535 * 365 = 23920275, plus 16383
  // - 655 + 163 = 15891 leap days, makes 23936166.
  for (unsigned int j = 1; j <= 23936166; ++j) {
    YDate d = julian(j);
    const Triple got = triple_of(&d);
    // FAIL leaves the test at once, so a wrong conversion gives one message and not millions. The
    // loop uses plain comparisons for the same reason, and calls the test library only on a
    // mismatch.
    if (got != expected)
      FAIL() << "day " << j << ": " << got << " != " << expected;
    YDate back = dmy(static_cast<unsigned char>(got.day), got.month,
                     static_cast<unsigned short>(got.year));
    if (y_date_julian(&back) != j) FAIL() << "day " << j << " comes back wrong";
    // Carries day into month and month into year. From 28 February 2001 the day becomes 29, which
    // exceeds 28, so the next date is 1 March; from 31 December the month becomes 13 and wraps to
    // 1 of the next year.
    if (++expected.day > month_length(expected.month, expected.year)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(DateModel, DayNumbersPastTheLastDayKeepDayAndMonthInRange) {
  // The first value is 1 January 65536, whose year does not fit the 16-bit field, so no year is
  // compared. The larger ones strain 32-bit arithmetic: 4 * (1u << 30), for one, wraps to 0.
  const unsigned int beyond[] = {23936167, 1u << 30, 0xfffffffbu, UINT_MAX};
  for (unsigned int j : beyond) {
    YDate d = julian(j);
    EXPECT_TRUE(y_date_valid_day(y_date_day(&d))) << j;
    EXPECT_TRUE(y_date_valid_month(y_date_month(&d))) << j;
    EXPECT_GE(y_date_day_of_year(&d), 1u) << j;
    EXPECT_LE(y_date_day_of_year(&d), 366u) << j;
  }
}

TEST(DateModel, YearQueries) {
  EXPECT_EQ(y_date_days_in_month(2, 1900), 28);
  EXPECT_EQ(y_date_days_in_month(2, 2000), 29);
  EXPECT_EQ(y_date_days_in_month(2, 2004), 29);
  EXPECT_EQ(y_date_days_in_month(12, 2001), 31);
  EXPECT_FALSE(y_date_is_leap_year(2100));
  EXPECT_TRUE(y_date_is_leap_year(2400));
  // The year 2001 starts on a Monday, so its Mondays fall on days 1, 8 and so on to 365: 364 / 7 +
  // 1 = 53. In 2000 the first Monday is day 3, and 363 / 7 + 1 gives 52.
  EXPECT_EQ(y_date_monday_weeks_in_year(2001), 53);
  EXPECT_EQ(y_date_monday_weeks_in_year(2000), 52);
}

TEST(DateModel, DayOfYearAndMonthEnds) {
  struct Case {
    int day, month, year;
    unsigned int day_of_year;
    bool first, last;
  };
  // The February rows pin the leap rule from both sides. In 2000 day 31 + 29 = 60 ends the month,
  // so the 28th is not its last day; in 1900 the 28th is.
  const Case kCases[] = {
      {1, 1, 2001, 1, true, false},     {31, 12, 2001, 365, false, true},
      {31, 12, 2000, 366, false, true}, {29, 2, 2000, 60, false, true},
      {28, 2, 2000, 59, false, false},  {28, 2, 1900, 59, false, true},
      {1, 3, 2000, 61, true, false},
  };
  for (const Case &c : kCases) {
    // From the day number, so that the queries compute the triple.
    YDate from = dmy(c.day, c.month, c.year);
    YDate d = julian(y_date_julian(&from));
    EXPECT_EQ(y_date_day_of_year(&d), c.day_of_year) << c.day << "/" << c.month;
    EXPECT_EQ(y_date_is_first_of_month(&d), c.first) << c.day << "/" << c.month;
    EXPECT_EQ(y_date_is_last_of_month(&d), c.last) << c.day << "/" << c.month;
  }
}

// ---- week numbers -----------------------------------------------------------

// Week of a day counted from the year's first day of the given weekday
// (1 Monday, 7 Sunday), from the plain definition: days before that first
// day are in week 0. new_year is the weekday of 1 January.
unsigned int definition_week(int doy, int new_year, int week_start) {
  // Finds the day of the year on which week 1 begins. With 1 January a Saturday (6) and weeks from
  // Monday (1), (1 - 6 + 7) % 7 = 2, so week 1 begins on day 3 and week 2 on day 10. Adding 7
  // keeps the dividend positive, as % would otherwise give a negative remainder.
  const int first = 1 + (week_start - new_year + 7) % 7;
  return doy < first ? 0 : static_cast<unsigned int>((doy - first) / 7 + 1);
}

TEST(DateWeeks, EveryDayOfYearsOneToNineThousandNineHundredNinetyNine) {
  int new_year = 1;  // 1 January 1 is a Monday
  for (int year = 1; year <= 9999; ++year) {
    const int length = leap(year) ? 366 : 365;
    YDate d = dmy(1, 1, static_cast<unsigned short>(year));
    // Week numbers only grow within a year, so the number seen on the last day is also the count
    // of weeks the year must report.
    unsigned int last_monday_week = 0;
    unsigned int last_sunday_week = 0;
    for (int doy = 1; doy <= length; ++doy) {
      const unsigned int monday = y_date_monday_week_of_year(&d);
      const unsigned int sunday = y_date_sunday_week_of_year(&d);
      if (monday != definition_week(doy, new_year, 1) ||
          sunday != definition_week(doy, new_year, 7))
        FAIL() << "year " << year << " day " << doy << ": " << monday << ", "
               << sunday;
      last_monday_week = monday;
      last_sunday_week = sunday;
      // Adding days leaves only the day number current, so from the second day on each pass begins
      // without a triple. The last pass steps into the next year, which does no harm because d is
      // built anew for each year.
      y_date_add_days(&d, 1);
    }
    const auto y = static_cast<unsigned short>(year);
    if (y_date_monday_weeks_in_year(y) != last_monday_week ||
        y_date_sunday_weeks_in_year(y) != last_sunday_week)
      FAIL() << "weeks in year " << year;
    // Moves the weekday on by the length of the year: 365 % 7 = 1 and 366 % 7 = 2. Year 1 starts
    // on weekday 1, so year 2 starts on (0 + 365) % 7 + 1 = 2, a Tuesday.
    new_year = (new_year - 1 + length) % 7 + 1;
  }
}

// The two counts differ here: Monday week 1 begins on 1 January itself, while the first Sunday is
// the 7th, so the days before it are in Sunday week 0.
TEST(DateWeeks, FirstOfJanuary2001) {
  YDate d = dmy(1, 1, 2001);  // a Monday
  EXPECT_EQ(y_date_monday_week_of_year(&d), 1u);
  EXPECT_EQ(y_date_sunday_week_of_year(&d), 0u);
}

// ---- setters ----------------------------------------------------------------

TEST(DateSetters, BuildingFieldByField) {
  YDate d;
  y_date_clear(&d, 1);
  // Field setters judge their own field alone, so 31 and then February are both accepted. Validity
  // is a matter of the three fields together, which is why the date stays invalid until they name
  // a real day.
  y_date_set_day(&d, 31);
  EXPECT_FALSE(y_date_valid(&d));
  y_date_set_month(&d, 2);
  EXPECT_FALSE(y_date_valid(&d));
  y_date_set_year(&d, 2001);
  EXPECT_FALSE(y_date_valid(&d));  // 31 February
  y_date_set_day(&d, 28);
  ASSERT_TRUE(y_date_valid(&d));
  EXPECT_EQ(y_date_julian(&d), 730544u);
}

TEST(DateSetters, FieldOfADayNumberKeepsTheOtherFields) {
  YDate d = julian(730179);  // 29 February 2000
  // One field can be replaced only in a triple, so the setter must first compute it from the day
  // number. The old number then no longer matches and its flag has to go.
  y_date_set_year(&d, 2004);
  EXPECT_FALSE(d.julian);
  EXPECT_EQ(triple_of(&d), (Triple{29, 2, 2004}));
  y_date_set_year(&d, 2001);  // 29 February 2001 does not exist
  EXPECT_FALSE(y_date_valid(&d));
  // The invalid date in between keeps its day and year, so changing the month alone is enough to
  // make it a real day again.
  y_date_set_month(&d, 3);
  EXPECT_EQ(triple_of(&d), (Triple{29, 3, 2001}));
}

TEST(DateSetters, SettingOneHalfDropsTheOther) {
  YDate d = dmy(1, 1, 2000);
  EXPECT_EQ(y_date_julian(&d), 730120u);  // both halves now
  // The old triple has to lose its flag here; otherwise the readers would go on answering 1
  // January 2000 for day number 1.
  y_date_set_julian(&d, 1);
  EXPECT_FALSE(d.dmy);
  EXPECT_EQ(triple_of(&d), (Triple{1, 1, 1}));
  y_date_set_dmy(&d, 2, 1, 1);
  EXPECT_FALSE(d.julian);
  EXPECT_EQ(y_date_julian(&d), 2u);
}

TEST(DateSetters, DatesAsValuesAndArrays) {
  YDate dates[3];
  // Filling the array with ones first means that an element the clearing call skipped would still
  // have its flags set.
  std::memset(static_cast<void *>(dates), 0xff, sizeof dates);
  y_date_clear(dates, 3);
  for (const YDate &d : dates) EXPECT_FALSE(y_date_valid(&d));
  EXPECT_EQ(sizeof(YDate), 8u);

  YDate *made = y_date_new_dmy(25, 12, 2001);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->dmy);
  EXPECT_FALSE(made->julian);
  EXPECT_EQ(made->day, 25u);
  EXPECT_EQ(made->month, 12u);
  EXPECT_EQ(made->year, 2001u);
  // A date is a plain value: the assignment copies the whole record, so the copy outlives the
  // allocated original freed next.
  dates[1] = *made;
  y_date_free(made);
  EXPECT_EQ(y_date_julian(&dates[1]), 730844u);
  // Asking for the day number also stores it in the record, where later queries can take it
  // without converting again.
  EXPECT_EQ(dates[1].julian_days, 730844u);
}

// ---- inline fast paths ------------------------------------------------------
// The header's macros against the exported functions (the name in
// parentheses), on records, results and messages.

bool same_record(const YDate &a, const YDate &b) {
  // Comparing bytes is stricter than comparing dates. It also covers the flags and the fields of a
  // half that is not current, so an inline path must leave the very record the exported function
  // leaves.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The triple of a day number by the classic integer arithmetic (unsigned
// 32-bit, truncating division), written out independently of the library.
Triple classic_triple(unsigned int j) {
  // Splits off 400-year cycles of 146097 days to find the century, counting years from March so
  // that a leap day comes last. For j = 1: 7159980 / 146097 - 1 gives a = 48, and j1 = 1753471 -
  // 1753164 = 307. Over the calendar's range the products stay within 32 bits.
  const unsigned int a = (4 * j + 7159976) / 146097 - 1;
  const unsigned int j1 = j + 1753470 - 146097 * a / 4;
  // The same step for four-year cycles of 1461 days. With j1 = 307, 2688 / 1461 - 1 gives b = 0.
  // Multiplying before dividing in the next line places the leap day: b = 1, 2, 3, 4 take off 365,
  // 730, 1095 and 1461 days.
  const unsigned int b = (4 * j1 + 1460) / 1461 - 1;
  const unsigned int j2 = j1 - 1461 * b / 4;
  // Counts months from March, as five months from there take 153 days. With j2 = 307, 1532 / 153 =
  // 10, which is January; e is then 1 and moves the month back by 12 and the year on by 1. The day
  // is 307 - 1532 / 5 = 1, so day number 1 gives 1/1/1.
  const unsigned int d = (5 * j2 - 3) / 153;
  const unsigned int e = d / 10;
  return {static_cast<int>(j2 - (153 * d + 2) / 5),
          static_cast<int>(d - 12 * e + 3),
          static_cast<int>(100 * a + b + e - 4800)};
}

TEST(DateFastPaths, AgreeWithTheLibraryOnEveryDayNumber) {
  for (unsigned int j = 1; j <= 23936166; ++j) {
    YDate fast;
    YDate exported;
    y_date_set_julian(&fast, j);
    (y_date_set_julian)(&exported, j);
    if (!same_record(fast, exported)) FAIL() << "set to day " << j;
    // Reading the triple computes it: the macros leave that to the library.
    const Triple t = {y_date_day(&fast), y_date_month(&fast),
                      y_date_year(&fast)};
    const Triple u = {(y_date_day)(&exported), (y_date_month)(&exported),
                      (y_date_year)(&exported)};
    if (t != u || t != classic_triple(j) || !same_record(fast, exported))
      FAIL() << "triple of day " << j << ": " << t << ", " << u;
    if (y_date_julian(&fast) != j) FAIL() << "day " << j << " with both";

    const auto day = static_cast<unsigned char>(t.day);
    const auto year = static_cast<unsigned short>(t.year);
    // Both records hold two current halves by now, so setting the triple also has to drop a day
    // number. The reads that follow must then compute it afresh from the triple.
    y_date_set_dmy(&fast, day, t.month, year);
    (y_date_set_dmy)(&exported, day, t.month, year);
    if (!same_record(fast, exported)) FAIL() << "set to " << t;
    // The order of the conditions matters: both day numbers are read, and so stored, before the
    // records are compared.
    if (y_date_julian(&fast) != j || (y_date_julian)(&exported) != j ||
        !same_record(fast, exported))
      FAIL() << "day number of " << t;
  }
}

TEST(DateFastPaths, SettersAcceptAndRefuseAsTheLibrary) {
  // The months surround the range 1 to 12 and reach the ends of int, so the range test also meets
  // negative and very large values.
  const int kMonths[] = {INT_MIN, -1, 0, 1, 2, 3,  4,  5,  6,      7,
                         8,       9,  10, 11, 12, 13, 14, 16, INT_MAX};
  // Years 0 to 400 take in the refused year 0 and a full leap cycle. The extra years add later
  // centuries of both kinds and the largest year the field can hold.
  std::vector<unsigned short> years;
  for (unsigned short y = 0; y <= 400; ++y) years.push_back(y);
  for (unsigned short y : {1900, 2000, 2100, 65535}) years.push_back(y);
  YDate start = julian(730179);
  y_date_day(&start);  // both halves, so that every setter changes both
  ytest::LogRecorder log;
  // Steps by one through 0 to 40, then by 215 to 255, the largest value the unsigned char can
  // carry; the next step, 470, ends the loop.
  for (int day = 0; day <= 256; day += day < 40 ? 1 : 215) {
    for (int month : kMonths) {
      for (unsigned short year : years) {
        const auto d = static_cast<unsigned char>(day);
        YDate fast = start;
        YDate exported = start;
        // The recorder is shared by both calls, so it is emptied before each one and the inline
        // messages are copied out in between. Equal lists then mean that a refusal reads the same
        // on both paths.
        log.clear();
        y_date_set_dmy(&fast, d, month, year);
        const std::vector<std::string> from_inline = log.messages();
        log.clear();
        (y_date_set_dmy)(&exported, d, month, year);
        if (!same_record(fast, exported) || log.messages() != from_inline)
          FAIL() << day << "/" << month << "/" << year;
      }
    }
  }
  for (unsigned int j : {0u, 1u, 23936166u, 23936167u, UINT_MAX}) {
    YDate fast = start;
    YDate exported = start;
    log.clear();
    y_date_set_julian(&fast, j);
    const std::vector<std::string> from_inline = log.messages();
    log.clear();
    (y_date_set_julian)(&exported, j);
    EXPECT_TRUE(same_record(fast, exported)) << j;
    EXPECT_EQ(log.messages(), from_inline) << j;
  }
}

TEST(DateFastPaths, AccessorsAnswerAndReportAsTheLibrary) {
  YDate cleared;
  y_date_clear(&cleared, 1);
  YDate zero_day_number = cleared;  // flagged, but no day
  // Flags and fields are written by hand here and below because the setters would refuse such
  // values; this is how a record comes to claim a half it cannot deliver.
  zero_day_number.julian = 1;
  YDate no_day = cleared;  // 30 February under the dmy flag
  no_day.dmy = 1;
  no_day.day = 30;
  no_day.month = 2;
  no_day.year = 2001;
  YDate both = julian(730179);
  y_date_day(&both);
  const YDate kDates[] = {cleared,       zero_day_number, no_day,
                          julian(730179), dmy(29, 2, 2000), both};

  // Each pair is wrapped in functions because a macro has no address of its own: a pointer taken
  // from the bare name would reach the exported function twice. Results are widened to unsigned
  // int so that all the accessors fit one table.
  struct Accessor {
    unsigned int (*fast)(YDate *);
    unsigned int (*exported)(YDate *);
  };
  const Accessor kAccessors[] = {
      {[](YDate *d) { return y_date_julian(d); },
       [](YDate *d) { return (y_date_julian)(d); }},
      {[](YDate *d) -> unsigned int { return y_date_day(d); },
       [](YDate *d) -> unsigned int { return (y_date_day)(d); }},
      {[](YDate *d) -> unsigned int { return y_date_month(d); },
       [](YDate *d) -> unsigned int { return (y_date_month)(d); }},
      {[](YDate *d) -> unsigned int { return y_date_year(d); },
       [](YDate *d) -> unsigned int { return (y_date_year)(d); }},
  };
  ytest::LogRecorder log;
  for (const Accessor &a : kAccessors) {
    log.clear();
    // The null result is taken from the inline path and demanded of the exported one, so the test
    // fixes that they agree, and that just one message is given, without naming the value.
    const unsigned int null_result = a.fast(nullptr);
    const std::vector<std::string> from_inline = log.messages();
    log.clear();
    EXPECT_EQ(a.exported(nullptr), null_result);
    EXPECT_EQ(log.messages(), from_inline);
    EXPECT_EQ(from_inline.size(), 1u);
    for (size_t i = 0; i < std::size(kDates); ++i) {
      // Each path gets its own fresh copy, since an accessor may store the half it computes and so
      // spare the other path the work being compared.
      YDate fast = kDates[i];
      YDate exported = kDates[i];
      log.clear();
      const unsigned int result = a.fast(&fast);
      const std::vector<std::string> messages = log.messages();
      log.clear();
      EXPECT_EQ(a.exported(&exported), result) << i;
      EXPECT_EQ(log.messages(), messages) << i;
      EXPECT_TRUE(same_record(fast, exported)) << i;
    }
  }
}

TEST(DateFastPaths, MacrosEvaluateEachArgumentOnce) {
  YDate dates[2];
  y_date_clear(dates, 2);
  int next = 0;
  // Counts how often arguments are evaluated. Setting the day number uses it twice and setting the
  // triple four times, hence 6; the four reads bring it to 10. A macro that used an argument twice
  // would overshoot.
  const auto once = [&next](int value) {
    ++next;
    return value;
  };
  y_date_set_julian(&dates[once(0)], static_cast<unsigned int>(once(730120)));
  y_date_set_dmy(&dates[once(1)], static_cast<unsigned char>(once(1)),
                 once(1), static_cast<unsigned short>(once(2000)));
  EXPECT_EQ(next, 6);
  EXPECT_EQ(y_date_julian(&dates[once(1)]), 730120u);
  EXPECT_EQ(y_date_day(&dates[once(0)]), 1);
  EXPECT_EQ(y_date_month(&dates[once(0)]), 1);
  EXPECT_EQ(y_date_year(&dates[once(0)]), 2000);
  EXPECT_EQ(next, 10);
}

// Taking an address gives the library's function, whatever the header
// inlines.
TEST(DateFastPaths, AddressesAreTheLibrarys) {
  // The macros take arguments, so a name with no opening parenthesis after it is left alone by the
  // preprocessor and means the function.
  const struct {
    void *address;
    const char *name;
  } kFunctions[] = {
      {reinterpret_cast<void *>(&y_date_julian), "y_date_julian"},
      {reinterpret_cast<void *>(&y_date_day), "y_date_day"},
      {reinterpret_cast<void *>(&y_date_month), "y_date_month"},
      {reinterpret_cast<void *>(&y_date_year), "y_date_year"},
      {reinterpret_cast<void *>(&y_date_set_julian), "y_date_set_julian"},
      {reinterpret_cast<void *>(&y_date_set_dmy), "y_date_set_dmy"},
  };
  // The dynamic lookup gives the address the rest of the process sees. A private copy made by an
  // inline definition would have a different one.
  for (const auto &f : kFunctions)
    EXPECT_EQ(f.address, dlsym(RTLD_DEFAULT, f.name)) << f.name;
}

// ---- arithmetic -------------------------------------------------------------

enum Op { kAddMonths, kSubtractMonths, kAddYears, kSubtractYears, kAddDays };

struct ArithmeticCase {
  Triple from;
  Op op;
  unsigned int n;
  Triple to;
};

// Month steps carry into years before the day is clamped: October 2001 plus 16 is month 26, which
// is February two years on, and its 31st becomes the 28th. Going back 13 months from January 2000
// takes a whole year and then borrows another, giving December 1998.
const ArithmeticCase kArithmetic[] = {
    {{31, 1, 2001}, kAddMonths, 1, {28, 2, 2001}},
    {{31, 1, 2000}, kAddMonths, 1, {29, 2, 2000}},
    {{31, 3, 2001}, kSubtractMonths, 1, {28, 2, 2001}},
    {{31, 3, 2000}, kSubtractMonths, 1, {29, 2, 2000}},
    {{15, 3, 2001}, kSubtractMonths, 3, {15, 12, 2000}},
    {{15, 12, 2000}, kSubtractMonths, 12, {15, 12, 1999}},
    {{15, 1, 2000}, kSubtractMonths, 13, {15, 12, 1998}},
    {{15, 12, 2000}, kSubtractMonths, 11, {15, 1, 2000}},
    {{31, 10, 2001}, kAddMonths, 16, {28, 2, 2003}},
    {{15, 12, 2000}, kAddMonths, 1, {15, 1, 2001}},
    {{15, 1, 2000}, kAddMonths, 0, {15, 1, 2000}},
    {{29, 2, 2000}, kAddYears, 1, {28, 2, 2001}},
    {{29, 2, 2000}, kAddYears, 4, {29, 2, 2004}},
    {{29, 2, 2000}, kAddYears, 100, {28, 2, 2100}},
    {{29, 2, 2000}, kSubtractYears, 400, {29, 2, 1600}},
    {{29, 2, 2004}, kSubtractYears, 1, {28, 2, 2003}},
    {{31, 12, 2000}, kAddDays, 1, {1, 1, 2001}},
    {{28, 2, 2000}, kAddDays, 366, {28, 2, 2001}},
};

TEST(DateArithmetic, MonthsAndYearsClampTheDay) {
  for (const ArithmeticCase &c : kArithmetic) {
    // Start from the day number, so that each operation computes the half
    // it needs.
    YDate start = dmy(static_cast<unsigned char>(c.from.day), c.from.month,
                      static_cast<unsigned short>(c.from.year));
    YDate d = julian(y_date_julian(&start));
    switch (c.op) {
      case kAddMonths:
        y_date_add_months(&d, c.n);
        break;
      case kSubtractMonths:
        y_date_subtract_months(&d, c.n);
        break;
      case kAddYears:
        y_date_add_years(&d, static_cast<unsigned short>(c.n));
        break;
      case kSubtractYears:
        y_date_subtract_years(&d, static_cast<unsigned short>(c.n));
        break;
      case kAddDays:
        y_date_add_days(&d, c.n);
        break;
    }
    // Only the half that was worked on may remain current: the day number after adding days, the
    // triple after the others. A flag left on the other half would let readers answer with the old
    // date.
    EXPECT_EQ(d.julian, c.op == kAddDays) << c.from << " op " << c.op;
    EXPECT_EQ(d.dmy, c.op != kAddDays) << c.from << " op " << c.op;
    EXPECT_EQ(triple_of(&d), c.to) << c.from << " op " << c.op << " " << c.n;
    YDate expected = dmy(static_cast<unsigned char>(c.to.day), c.to.month,
                         static_cast<unsigned short>(c.to.year));
    // The triple alone could hide a wrong conversion back, so the result is also compared by day
    // number, which is computed here for month and year steps.
    EXPECT_EQ(y_date_julian(&d), y_date_julian(&expected)) << c.from;
  }
}

TEST(DateArithmetic, SubtractingDays) {
  YDate d = dmy(1, 3, 2000);
  y_date_subtract_days(&d, 1);
  EXPECT_FALSE(d.dmy);
  EXPECT_EQ(triple_of(&d), (Triple{29, 2, 2000}));
  // Takes day 730179 down to 1, the lowest number allowed; one day more would be refused.
  y_date_subtract_days(&d, 730178);
  EXPECT_EQ(y_date_julian(&d), 1u);
}

// A subtraction that would leave the calendar, with the function and the expression its check must
// report. Day steps use kAddDays here, as there is no separate value for subtracting days.
struct RefusalCase {
  const char *name;
  Op op;
  Triple from;
  unsigned int n;
  const char *function;
  const char *expression;
};

// Each refused step leaves the date as it was.
const RefusalCase kRefusals[] = {
    {"before day 1",
     kAddDays,
     {1, 1, 2},
     366,
     "y_date_subtract_days",
     "d->julian_days > ndays"},
    {"whole years to 0",
     kSubtractYears,
     {1, 6, 2000},
     2000,
     "y_date_subtract_years",
     "d->year > nyears"},
    {"whole years of months to 0",
     kSubtractMonths,
     {1, 6, 5},
     60,
     "y_date_subtract_months",
     "d->year > years"},
    // Borrowing a month from year 1 would give a date in year 0.
    {"borrow from year 1",
     kSubtractMonths,
     {15, 1, 1},
     1,
     "y_date_subtract_months",
     "d->year > years"},
    {"borrow from year 2",
     kSubtractMonths,
     {15, 3, 2},
     15,
     "y_date_subtract_months",
     "d->year > years"},
};

TEST(DateArithmetic, RefusedSubtractionsLeaveTheDate) {
  for (const RefusalCase &c : kRefusals) {
    YDate d = dmy(static_cast<unsigned char>(c.from.day), c.from.month,
                  static_cast<unsigned short>(c.from.year));
    // Subtracting days needs the day number and would store it even when it then refuses.
    // Computing it before the copy is taken keeps that from looking like a change to the date.
    if (c.op == kAddDays) y_date_julian(&d);  // both halves
    const YDate before = d;
    {
      ytest::LogRecorder recorder;
      switch (c.op) {
        case kAddDays:
          // Subtracts the date's own day number, the smallest amount that must be refused, as it
          // would leave day 0.
          y_date_subtract_days(&d, y_date_julian(&d));
          break;
        case kSubtractYears:
          y_date_subtract_years(&d, static_cast<unsigned short>(c.n));
          break;
        default:
          // The years compared in the check include a borrowed one. From March of year 2, 15
          // months are one year and 3 months; 3 - 3 leaves no month, so a second year is borrowed
          // and 2 > 2 fails.
          y_date_subtract_months(&d, c.n);
          break;
      }
      EXPECT_TRUE(
          ytest::OneCheckFailed(recorder, "ydate", c.function, c.expression))
          << c.name;
    }
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << c.name;
  }
  // The accepted side of the same limit: going from February to January of year 1 borrows nothing,
  // so it must go through.
  YDate last = dmy(15, 2, 1);
  y_date_subtract_months(&last, 1);
  EXPECT_EQ(triple_of(&last), (Triple{15, 1, 1}));
}

// ---- comparison and conversion ----------------------------------------------

TEST(DateCompare, AcrossRepresentations) {
  YDate by_dmy = dmy(25, 12, 2001);
  YDate by_julian = julian(730844);
  EXPECT_EQ(y_date_compare(&by_dmy, &by_julian), 0);
  EXPECT_EQ(y_date_compare(&by_julian, &by_dmy), 0);

  YDate earlier_dmy = dmy(24, 12, 2001);
  YDate later_julian = julian(730845);
  YDate earlier_julian = julian(730843);
  YDate later_dmy = dmy(1, 1, 2002);
  YDate month_later = dmy(25, 1, 2002);
  EXPECT_EQ(y_date_compare(&earlier_dmy, &by_dmy), -1);  // both triples
  // The later date has the smaller day and month, so this holds only if the year is compared
  // first.
  EXPECT_EQ(y_date_compare(&later_dmy, &by_dmy), 1);
  EXPECT_EQ(y_date_compare(&month_later, &later_dmy), 1);
  EXPECT_EQ(y_date_compare(&later_julian, &by_julian), 1);  // both numbers
  EXPECT_EQ(y_date_compare(&earlier_julian, &by_dmy), -1);  // mixed
  EXPECT_EQ(y_date_compare(&by_dmy, &later_julian), -1);
  EXPECT_EQ(y_date_compare(&later_dmy, &earlier_julian), 1);
}

TEST(DateCompare, RefusesNullAndInvalidDates) {
  YDate good = dmy(1, 1, 2000);
  YDate invalid;
  y_date_clear(&invalid, 1);
  const struct {
    YDate *lhs, *rhs;
    const char *expression;
  } kCases[] = {
      {nullptr, &good, "lhs != NULL"},
      {&good, nullptr, "rhs != NULL"},
      {&invalid, &good, "y_date_valid (lhs)"},
      {&good, &invalid, "y_date_valid (rhs)"},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder recorder;
    // A refused comparison answers 0, just as equal dates do, so only the message tells the two
    // apart.
    EXPECT_EQ(y_date_compare(c.lhs, c.rhs), 0);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_compare",
                                      c.expression));
  }
}

TEST(DateConversion, ToStructTm) {
  YDate d = julian(730120);  // 1 January 2000, a Saturday
  struct tm tm;
  // The filler makes a member that the conversion forgets to set stand out, as no value expected
  // below matches it.
  std::memset(&tm, 0x5a, sizeof tm);
  y_date_to_struct_tm(&d, &tm);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_mon, 0);
  // The C structure counts years from 1900 and months and days of the year from 0, unlike the
  // date. Its daylight saving member is negative when the state is not known.
  EXPECT_EQ(tm.tm_year, 100);
  EXPECT_EQ(tm.tm_wday, 6);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_isdst, -1);
  EXPECT_EQ(tm.tm_sec + tm.tm_min + tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_gmtoff, 0);
  EXPECT_EQ(tm.tm_zone, nullptr);

  YDate sunday = dmy(31, 12, 2000);
  y_date_to_struct_tm(&sunday, &tm);
  // Sunday is 7 in the library but 0 here, so the weekday cannot be passed on unchanged.
  EXPECT_EQ(tm.tm_wday, 0);
  EXPECT_EQ(tm.tm_yday, 365);
  EXPECT_EQ(tm.tm_mon, 11);
}

TEST(DateConversion, ToStructTmRefusesDatesWithoutATriple) {
  YDate invalid;
  y_date_clear(&invalid, 1);
  YDate no_day = invalid;
  no_day.julian = 1;  // day number 0
  struct tm tm;
  std::memset(&tm, 0x5a, sizeof tm);
  const struct tm before = tm;
  ytest::LogRecorder recorder;
  y_date_to_struct_tm(&invalid, &tm);
  // This date has its julian flag set and so passes the validity check, but day number 0 cannot be
  // turned into a triple. The conversion reports that first, and the caller then finds the dmy
  // flag still missing; with the first date's single message that makes three.
  y_date_to_struct_tm(&no_day, &tm);
  EXPECT_EQ(expressions(recorder),
            (std::vector<std::string>{"y_date_valid (d)",
                                      "y_date_valid_julian (d->julian_days)",
                                      "d->dmy"}));
  EXPECT_EQ(std::memcmp(&tm, &before, sizeof tm), 0);
}

// ---- argument checks --------------------------------------------------------

TEST(DateChecks, CreationRefusesBadValues) {
  ytest::LogRecorder recorder;
  // The constructors check their values and return null on refusal, so there is nothing to free
  // here.
  EXPECT_EQ(y_date_new_dmy(29, 2, 2001), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_new_dmy",
                                    "y_date_valid_dmy (day, m, y)"));
  recorder.clear();
  EXPECT_EQ(y_date_new_julian(0), nullptr);
  EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_new_julian",
                                    "y_date_valid_julian (j)"));
  YDate *fresh = y_date_new();
  EXPECT_FALSE(y_date_valid(fresh));
  y_date_free(fresh);
}

TEST(DateChecks, RangePredicates) {
  EXPECT_FALSE(y_date_valid_month(0));
  EXPECT_FALSE(y_date_valid_month(13));
  EXPECT_TRUE(y_date_valid_month(12));
  // A day on its own is judged against 1 to 31 only. Whether the month has that day is settled by
  // the triple check further down, which refuses 31 April and 29 February 1900.
  EXPECT_FALSE(y_date_valid_day(0));
  EXPECT_FALSE(y_date_valid_day(32));
  EXPECT_FALSE(y_date_valid_weekday(0));
  EXPECT_TRUE(y_date_valid_weekday(7));
  EXPECT_FALSE(y_date_valid_weekday(8));
  EXPECT_FALSE(y_date_valid_year(0));
  EXPECT_TRUE(y_date_valid_year(65535));
  EXPECT_FALSE(y_date_valid_julian(0));
  EXPECT_TRUE(y_date_valid_dmy(29, 2, 2000));
  EXPECT_FALSE(y_date_valid_dmy(29, 2, 1900));
  EXPECT_FALSE(y_date_valid_dmy(31, 4, 2000));
  EXPECT_FALSE(y_date_valid_dmy(1, 1, 0));
  EXPECT_FALSE(y_date_valid_dmy(0, 1, 1));
}

// Lets functions with different results and extra arguments share one table; each wrapper drops
// the result, since only the messages matter.
struct CheckCase {
  const char *function;
  void (*call)(YDate *);
};

TEST(DateChecks, QueriesAndArithmeticCheckInOrder) {
  const CheckCase kCases[] = {
      {"y_date_julian", [](YDate *d) { y_date_julian(d); }},
      {"y_date_weekday", [](YDate *d) { y_date_weekday(d); }},
      {"y_date_day", [](YDate *d) { y_date_day(d); }},
      {"y_date_month", [](YDate *d) { y_date_month(d); }},
      {"y_date_year", [](YDate *d) { y_date_year(d); }},
      {"y_date_day_of_year", [](YDate *d) { y_date_day_of_year(d); }},
      {"y_date_monday_week_of_year",
       [](YDate *d) { y_date_monday_week_of_year(d); }},
      {"y_date_sunday_week_of_year",
       [](YDate *d) { y_date_sunday_week_of_year(d); }},
      {"y_date_is_first_of_month",
       [](YDate *d) { y_date_is_first_of_month(d); }},
      {"y_date_is_last_of_month", [](YDate *d) { y_date_is_last_of_month(d); }},
      {"y_date_add_days", [](YDate *d) { y_date_add_days(d, 1); }},
      {"y_date_subtract_days", [](YDate *d) { y_date_subtract_days(d, 1); }},
      {"y_date_add_months", [](YDate *d) { y_date_add_months(d, 1); }},
      {"y_date_subtract_months",
       [](YDate *d) { y_date_subtract_months(d, 1); }},
      {"y_date_add_years", [](YDate *d) { y_date_add_years(d, 1); }},
      {"y_date_subtract_years", [](YDate *d) { y_date_subtract_years(d, 1); }},
  };
  for (const CheckCase &c : kCases) {
    ytest::LogRecorder recorder;
    c.call(nullptr);
    EXPECT_TRUE(
        ytest::OneCheckFailed(recorder, "ydate", c.function, "d != NULL"));
    recorder.clear();

    YDate invalid;
    y_date_clear(&invalid, 1);
    // The cleared date has neither flag set, so it fails the general check before any conversion
    // is tried, and must still be invalid afterwards.
    c.call(&invalid);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", c.function,
                                      "y_date_valid (d)"));
    EXPECT_FALSE(y_date_valid(&invalid));
    recorder.clear();

    // A half that cannot be computed: a day number of 0 under the julian
    // flag, or a triple that is no day under the dmy flag.
    YDate no_day = invalid;
    no_day.julian = 1;
    YDate no_triple = invalid;
    no_triple.dmy = 1;
    no_triple.day = 30;
    no_triple.month = 2;
    no_triple.year = 2001;
    const std::string name = c.function;
    // Picks out the functions that work on the day number. The search for "_days" catches adding
    // and subtracting days but not y_date_day_of_year, which has no s there. A new row in the
    // table must fit this rule or extend it.
    const bool needs_julian = name == "y_date_julian" ||
                              name == "y_date_weekday" ||
                              name.find("_days") != std::string::npos;
    // Each function gets the date that lacks the half it needs, so it has to attempt the
    // conversion that cannot succeed.
    c.call(needs_julian ? &no_triple : &no_day);
    const std::vector<std::string> got = expressions(recorder);
    const std::vector<std::string> expected =
        needs_julian
            ? std::vector<
                  std::string>{"y_date_valid_dmy (d->day, d->month, d->year)",
                               "d->julian"}
            : std::vector<std::string>{"y_date_valid_julian (d->julian_days)",
                                       "d->dmy"};
    EXPECT_EQ(got, expected) << c.function;
    // Two messages come from one call: the update function reports why it cannot convert, then the
    // caller reports that the flag is still unset.
    const std::string updater =
        needs_julian ? "y_date_update_julian" : "y_date_update_dmy";
    // This has to stop the test when it fails, because the next lines index both messages.
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_TRUE(ytest::is_check_message(recorder.messages()[0], "ydate",
                                        updater, expected[0]));
    EXPECT_TRUE(ytest::is_check_message(recorder.messages()[1], "ydate",
                                        c.function, expected[1]));
  }
}

TEST(DateChecks, SettersRefuseBadValues) {
  // One valid date serves the whole table. That works only while each refused call leaves it
  // untouched, which the byte comparison confirms after every row.
  YDate d = dmy(1, 1, 2000);
  const YDate before = d;
  const struct {
    const char *function;
    const char *expression;
    void (*call)(YDate *);
  } kCases[] = {
      {"y_date_set_dmy", "d != NULL",
       [](YDate *) { y_date_set_dmy(nullptr, 1, 1, 1); }},
      {"y_date_set_dmy", "y_date_valid_dmy (day, m, y)",
       [](YDate *x) { y_date_set_dmy(x, 31, 11, 2000); }},
      {"y_date_set_julian", "d != NULL",
       [](YDate *) { y_date_set_julian(nullptr, 1); }},
      {"y_date_set_julian", "y_date_valid_julian (j)",
       [](YDate *x) { y_date_set_julian(x, 0); }},
      {"y_date_set_day", "d != NULL",
       [](YDate *) { y_date_set_day(nullptr, 1); }},
      {"y_date_set_day", "y_date_valid_day (day)",
       [](YDate *x) { y_date_set_day(x, 32); }},
      {"y_date_set_month", "d != NULL",
       [](YDate *) { y_date_set_month(nullptr, 1); }},
      {"y_date_set_month", "y_date_valid_month (m)",
       [](YDate *x) { y_date_set_month(x, 13); }},
      {"y_date_set_year", "d != NULL",
       [](YDate *) { y_date_set_year(nullptr, 1); }},
      {"y_date_set_year", "y_date_valid_year (y)",
       [](YDate *x) { y_date_set_year(x, 0); }},
      {"y_date_clear", "d != NULL", [](YDate *) { y_date_clear(nullptr, 1); }},
      {"y_date_clear", "ndates != 0", [](YDate *x) { y_date_clear(x, 0); }},
      {"y_date_free", "d != NULL", [](YDate *) { y_date_free(nullptr); }},
      {"y_date_valid", "d != NULL",
       [](YDate *) { EXPECT_FALSE(y_date_valid(nullptr)); }},
      {"y_date_to_struct_tm", "d != NULL",
       [](YDate *) {
         struct tm tm;
         y_date_to_struct_tm(nullptr, &tm);
       }},
      {"y_date_to_struct_tm", "tm != NULL",
       [](YDate *x) { y_date_to_struct_tm(x, nullptr); }},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder recorder;
    c.call(&d);
    EXPECT_TRUE(
        ytest::OneCheckFailed(recorder, "ydate", c.function, c.expression));
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << c.function;
  }
}

TEST(DateChecks, YearQueriesCheckYearThenMonth) {
  ytest::LogRecorder recorder;
  // Both arguments are bad here, yet only the year is reported, so the year is checked first. The
  // recorder runs on through all five calls, and five expressions in the list mean one message for
  // each.
  EXPECT_EQ(y_date_days_in_month(13, 0), 0);
  EXPECT_EQ(y_date_days_in_month(13, 2000), 0);
  EXPECT_FALSE(y_date_is_leap_year(0));
  EXPECT_EQ(y_date_monday_weeks_in_year(0), 0);
  EXPECT_EQ(y_date_sunday_weeks_in_year(0), 0);
  EXPECT_EQ(expressions(recorder),
            (std::vector<std::string>{
                "y_date_valid_year (year)", "y_date_valid_month (month)",
                "y_date_valid_year (year)", "y_date_valid_year (year)",
                "y_date_valid_year (year)"}));
}

// ---- parsing ----------------------------------------------------------------

// "d/m/y" of a parsed text, or "invalid".
std::string parse(const char *text) {
  YDate d;
  y_date_set_dmy(&d, 1, 1, 2000);  // parsing starts from a cleared date
  y_date_set_parse(&d, text);
  if (!y_date_valid(&d)) return "invalid";
  // The flags and fields are read directly, without the accessors, which could compute a missing
  // half and hide that the parser had left something other than a lone triple.
  if (d.julian || !d.dmy) return "not the triple alone";
  return std::to_string(d.day) + "/" + std::to_string(d.month) + "/" +
         std::to_string(d.year);
}

struct ParseCase {
  const char *text;
  const char *expected;
};

// The texts whose reading differs from the expected one, each with what it
// gave.
std::string misread(const std::vector<ParseCase> &cases) {
  // Goes through all the cases and gathers the mismatches in one text, so a single run shows them
  // all. An empty result means success, which serves a direct comparison as well as the exit code
  // of a child process.
  std::string out;
  for (const ParseCase &c : cases) {
    const std::string got = parse(c.text);
    if (got != c.expected)
      out += std::string("\"") + c.text + "\" gave " + got + ", not " +
             c.expected + "\n";
  }
  return out;
}

// Switches the time locale to one of the machine's, or failing that to one
// compiled into the build tree; the destructor puts "C" back.
class TimeLocale {
 public:
  explicit TimeLocale(const char *name) {
    // A failed call returns null and leaves the current locale in place, so trying again after
    // changing the search path is possible.
    if (std::setlocale(LC_TIME, name) == nullptr) {
      // The variable is not removed again, so later locale changes in this process also look in
      // the build tree.
      setenv("LOCPATH", YTEST_DATE_LOCALE_DIR, 1);
      available_ = std::setlocale(LC_TIME, name) != nullptr;
    }
  }
  ~TimeLocale() { std::setlocale(LC_TIME, "C"); }
  // A copy would put "C" back when it ended, while the first object was still meant to hold the
  // locale.
  TimeLocale(const TimeLocale &) = delete;
  TimeLocale &operator=(const TimeLocale &) = delete;
  bool available() const { return available_; }

 private:
  // Starts as true because the constructor touches it only when the first attempt fails.
  bool available_ = true;
};

// Declares its object in the caller's own scope, so the locale lasts to the end of that block;
// wrapping the macro in a block would end it at once. It can be used once per scope, needs a
// string literal for the message, and leaves the calling function when it skips.
#define USE_TIME_LOCALE(name)                        \
  TimeLocale time_locale(name);                      \
  if (!time_locale.available())                      \
  GTEST_SKIP() << "the time locale " name            \
                  " is not installed and could not " \
                  "be compiled from the machine's locale sources"

// The width of years, once learned as two digits, stays learned for the
// process; locales that write four digits are therefore tested in a child
// whose first parse is under that locale.
#define EXPECT_READINGS_IN_FRESH_PROCESS(name, cases)    \
  do {                                                   \
    USE_TIME_LOCALE(name);                               \
    EXPECT_EXIT(                                         \
        {                                                \
          const std::string wrong = misread(cases);      \
          std::fputs(wrong.c_str(), stderr);             \
          std::exit(wrong.empty() ? 0 : 1);              \
        },                                               \
        testing::ExitedWithCode(0), ytest::exactly("")); \
  } while (0)

// The "C" locale writes 4 July 1976 as 07/04/76: month, day, two-digit year,
// with English month names.
const std::vector<ParseCase> kMonthDayShortYear = {
    {"12/25/01", "25/12/2001"},
    {"12/25/99", "25/12/1999"},
    {"12/25/29", "25/12/2029"},
    {"12/25/30", "25/12/1930"},
    {"12/25/2001", "25/12/2001"},
    {"  12 / 25 / 2001 ", "25/12/2001"},
    // Three numbers that are no day in the locale's order are read again
    // as year, month, day, where two-digit years are refused.
    {"2001-12-25", "25/12/2001"},
    {"25-12-01", "invalid"},
    {"01-12-25", "12/1/2025"},
    {"2001/02/29", "invalid"},
    // A month name with two numbers, one, or none.
    {"December 25, 2001", "25/12/2001"},
    {"25 DEC 2001", "25/12/2001"},
    {"Dec 2001", "1/12/2001"},
    {"Dec 01", "1/12/1"},
    {"december", "invalid"},
    {"12 2001", "1/12/2001"},
    {"Dec 25 12 2001", "invalid"},  // three numbers: the name is not sought
    // One number as year, month and day.
    {"20011225", "25/12/2001"},
    {"011225", "25/12/2001"},
    {"291231", "31/12/2029"},
    {"300101", "1/1/1930"},
    {"20011325", "invalid"},
    // Refusals.
    {"1/2/3/4", "invalid"},
    {"1/2/3/4/5", "invalid"},
    {"", "invalid"},
    {"hello", "invalid"},
    {"12/25/9000", "invalid"},
    {"12/25/7999", "25/12/7999"},
    {"2/30/2001", "invalid"},
    {"0/25/2001", "invalid"},
    // Digit groups of up to 11 digits, beyond the int range, saturate and
    // are refused; a converter that wraps would read 2001 in the first.
    {"12/25/4294969297", "invalid"},
    {"12/25/99999999999", "invalid"},
    {"12/25/123456789012", "invalid"},
    {"99999999999", "invalid"},
    {"2147483648", "invalid"},
};

TEST(DateParse, CLocaleReadsMonthDayYear) {
  // Two-digit years turn at 30: 29 is read as 2029 and 30 as 1930. The same rule makes "01-12-25"
  // the 12th of January 2025, since the locale's own order fits and is tried first.
  EXPECT_EQ(misread(kMonthDayShortYear), "");
}

TEST(DateParse, RefusesWithoutMessages) {
  ytest::LogRecorder recorder;
  YDate d = dmy(1, 1, 2000);
  // A null text is treated like an unreadable one: the date ends up cleared and nothing is logged.
  // The result is told by the date's validity alone; a null date, in contrast, is reported.
  y_date_set_parse(&d, nullptr);
  EXPECT_FALSE(y_date_valid(&d));
  y_date_set_parse(&d, "nonsense 1 2 3 4");
  EXPECT_FALSE(y_date_valid(&d));
  EXPECT_TRUE(recorder.entries().empty());
  y_date_set_parse(nullptr, "12/25/2001");
  EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_set_parse",
                                    "d != NULL"));
}

TEST(DateParse, EnglishLocaleWithFourDigitYears) {
  // en_US writes 07/04/1976: years are taken as written.
  const std::vector<ParseCase> kCases = {
      {"12/25/2001", "25/12/2001"},
      {"12/25/01", "25/12/1"},
      {"12/25/9000", "invalid"},
      {"2001-12-25", "25/12/2001"},
      {"25-12-01", "1/12/25"},  // the second reading keeps year 25
      {"December 25, 2001", "25/12/2001"},
      {"Dec 2001", "1/12/2001"},
      {"12 2001", "1/12/2001"},
      {"20011225", "25/12/2001"},
      {"011225", "25/12/1"},
      {"1/2/3/4", "invalid"},
      {"hello", "invalid"},
  };
  // The cases are a named vector because the preprocessor splits macro arguments at commas inside
  // braces; a list written in place would be taken for many arguments.
  EXPECT_READINGS_IN_FRESH_PROCESS("en_US.UTF-8", kCases);
}

TEST(DateParse, DayMonthYearLocale) {
  // en_GB writes 04/07/76.
  USE_TIME_LOCALE("en_GB.UTF-8");
  // "12/25/01" fails in both readings: as day 12 of month 25, and again as year 12, month 25. For
  // 1793 the narrowing would matter, since 1793 - 7 * 256 = 1 would pass for the first of the
  // month.
  EXPECT_EQ(misread({
                {"25/12/01", "25/12/2001"},
                {"25/12/30", "25/12/1930"},
                {"12/25/01", "invalid"},
                {"2001-12-25", "25/12/2001"},
                // A day number past 255 is no day, however it narrows.
                {"1793-12-25", "25/12/1793"},
                {"25 December 2001", "25/12/2001"},
                {"December 2001", "1/12/2001"},
                {"12 2001", "1/12/2001"},
                {"291201", "1/12/2029"},  // one number is year, month, day
            }),
            "");
}

TEST(DateParse, YearFirstLocale) {
  // en_DK writes 1976-07-04. Two numbers without a name are used up by
  // the year and the month before the day is reached, so there is no day.
  const std::vector<ParseCase> kCases = {
      {"2001-12-25", "25/12/2001"},
      {"2001 12", "invalid"},
      {"25/12/2001", "invalid"},
      {"2001 Dec 25", "25/12/2001"},
  };
  // "25/12/2001" puts 25 in the year and 2001 in the day. The second attempt uses the same year,
  // month, day order, so it cannot rescue the text.
  EXPECT_READINGS_IN_FRESH_PROCESS("en_DK.UTF-8", kCases);
}

TEST(DateParse, MonthNamesComeFromTheLocale) {
  // Beyond full names, the cases take in an abbreviation, a name in capitals, and one with a
  // letter outside ASCII, which has to match in the locale's encoding.
  const std::vector<ParseCase> kCases = {
      {"25. Dezember 2001", "25/12/2001"},
      {"3. März 2001", "3/3/2001"},
      {"1. MAI 2001", "1/5/2001"},
      {"Okt 1999", "1/10/1999"},
      {"25.12.2001", "25/12/2001"},
      // Without a German name, month 25 is read from the two numbers.
      {"25 December 2001", "invalid"},
  };
  EXPECT_READINGS_IN_FRESH_PROCESS("de_DE.UTF-8", kCases);
}

TEST(DateParse, TablesFollowTheLocale) {
  EXPECT_EQ(parse("12/25/01"), "25/12/2001");
  {
    // The inner block ends the locale object, and with it the British order, before the last two
    // checks. These then show that the parser notices the change back as well, for the order of
    // numbers and for month names.
    USE_TIME_LOCALE("en_GB.UTF-8");
    EXPECT_EQ(parse("12/25/01"), "invalid");
    EXPECT_EQ(parse("25/12/01"), "25/12/2001");
  }
  EXPECT_EQ(parse("12/25/01"), "25/12/2001");
  EXPECT_EQ(parse("Dec 25, 2001"), "25/12/2001");
}

// Each thread has a record of its own and is the only one to write it while running, so the
// counter needs no lock.
struct ParserThread {
  int rounds;
  int wrong;
};

void *parse_repeatedly(void *arg) {
  auto *job = static_cast<ParserThread *>(arg);
  // Mismatches are counted here and judged by the main thread. A round with several wrong readings
  // still adds only one.
  for (int i = 0; i < job->rounds; ++i)
    if (!misread({{"12/25/01", "25/12/2001"},
                  {"December 25, 2001", "25/12/2001"},
                  {"20011225", "25/12/2001"},
                  {"hello", "invalid"}})
             .empty())
      ++job->wrong;
  return nullptr;
}

TEST(DateParse, ThreadsShareTheTables) {
  // Comes before the first thread is started, so the library is already in its threaded state when
  // the parsers meet in the shared tables.
  ytest::enable_threads();
  constexpr int kThreads = 4;
  pthread_t threads[kThreads];
  ParserThread jobs[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    jobs[i] = {200, 0};
    ASSERT_EQ(pthread_create(&threads[i], nullptr, parse_repeatedly, &jobs[i]),
              0);
  }
  for (int i = 0; i < kThreads; ++i) {
    // The counter may be read only after the join, which also makes the thread's last write
    // visible here.
    pthread_join(threads[i], nullptr);
    EXPECT_EQ(jobs[i].wrong, 0) << "thread " << i;
  }
}

// ---- time values ------------------------------------------------------------

// Runs a test in Coordinated Universal Time, or in another fixed zone.
class TimeZone {
 public:
  explicit TimeZone(const char *tz) {
    setenv("TZ", tz, 1);
    // Changing the variable is not enough: the C library has to be told to read it again, here and
    // once more when the object ends.
    tzset();
  }
  ~TimeZone() {
    // Removes the variable and does not put back an earlier value, so these objects are not meant
    // to be nested.
    unsetenv("TZ");
    tzset();
  }
};

constexpr long kSecondsPerDay = 86400;
constexpr long kEpochDayNumber = 719163;  // 1 January 1970

// Seconds from the start of 1970 to the start of the given day in UTC, negative for earlier days:
// day 719162 gives -86400. The last day of the calendar gives about two million million, so long
// must be wider than 32 bits.
long midnight_of(long day_number) {
  return (day_number - kEpochDayNumber) * kSecondsPerDay;
}

TEST(DateSetTime, LocalCalendarDay) {
  TimeZone utc("UTC");
  const struct {
    long time;
    const char *expected;
  } kCases[] = {
      {0, "1/1/1970"},
      {midnight_of(730844), "25/12/2001"},
      {midnight_of(730844) - 1, "24/12/2001"},
      {midnight_of(1), "1/1/1"},
      {midnight_of(23936166) + kSecondsPerDay - 1, "31/12/65535"},
  };
  for (const auto &c : kCases) {
    // Starts from a date with a current day number, so that the setter has a flag to drop; left in
    // place, it would go on standing for day 5.
    YDate d = julian(5);
    y_date_set_time(&d, c.time);
    EXPECT_FALSE(d.julian);
    const std::string got = std::to_string(y_date_day(&d)) + "/" +
                            std::to_string(y_date_month(&d)) + "/" +
                            std::to_string(y_date_year(&d));
    EXPECT_EQ(got, c.expected) << c.time;
  }
}

TEST(DateSetTime, UsesTheLocalTimeZone) {
  TimeZone new_york("EST5");
  YDate d;
  y_date_clear(&d, 1);
  // "EST5" lies five hours behind UTC, so 04:00 UTC on the 25th is still the 24th there. A setter
  // that used UTC would give the 25th.
  y_date_set_time(&d, midnight_of(730844) + 4 * 3600);  // 23:00 the day before
  EXPECT_EQ(triple_of(&d), (Triple{24, 12, 2001}));
}

TEST(DateSetTime, RefusesTimesOutsideTheCalendar) {
  TimeZone utc("UTC");
  const struct {
    long time;
    const char *expression;
  } kCases[] = {
      // Year 65536 would wrap to year 0 in the 16-bit field.
      {midnight_of(23936166) + kSecondsPerDay,
       "y_date_valid_dmy (d->day, d->month, d->year)"},
      // 31 December of year 0.
      {midnight_of(1) - 1, "y_date_valid_dmy (d->day, d->month, d->year)"},
      // Beyond what local time can hold.
      {LONG_MAX, "ptm"},
      {LONG_MIN, "ptm"},
  };
  for (const auto &c : kCases) {
    YDate d = dmy(25, 12, 2001);
    // Makes both halves current, so a refused time has to leave the day number and the triple
    // alike.
    y_date_julian(&d);
    const YDate before = d;
    ytest::LogRecorder recorder;
    y_date_set_time(&d, c.time);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_set_time",
                                      c.expression))
        << c.time;
    // The failed expression may name the date's own fields, yet the rejected values must not
    // remain in them: the record has to match the copy byte for byte.
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << c.time;
  }
  ytest::LogRecorder recorder;
  y_date_set_time(nullptr, 0);
  EXPECT_TRUE(
      ytest::OneCheckFailed(recorder, "ydate", "y_date_set_time", "d != NULL"));
}

// ---- formatting -------------------------------------------------------------

TEST(DateStrftime, FormatsTheDate) {
  YDate d = julian(730844);  // 25 December 2001, a Tuesday
  char buffer[64];
  EXPECT_EQ(y_date_strftime(buffer, sizeof buffer, "%Y-%m-%d", &d), 10u);
  EXPECT_STREQ(buffer, "2001-12-25");
  // The date has no time of day, so hours and minutes come out as zeros. Day 359 is the 334 days
  // before December plus 25.
  EXPECT_EQ(
      y_date_strftime(buffer, sizeof buffer, "%A %d %B %Y, day %j %H:%M", &d),
      39u);
  EXPECT_STREQ(buffer, "Tuesday 25 December 2001, day 359 00:00");
  // Eleven bytes are just enough for ten characters and the terminator, which the returned length
  // leaves out. Ten bytes are too few, as the next test shows.
  EXPECT_EQ(y_date_strftime(buffer, 11, "%Y-%m-%d", &d), 10u);
}

TEST(DateStrftime, TooSmallOrEmptyGivesTheEmptyString) {
  YDate d = dmy(25, 12, 2001);
  char buffer[16];
  const struct {
    unsigned long slen;
    const char *format;
  } kCases[] = {{5, "%Y-%m-%d"}, {10, "%Y-%m-%d"}, {sizeof buffer, ""}};
  for (const auto &c : kCases) {
    // With the buffer full of other characters, a terminator at the front can only have been
    // written by the call. A return of 0 does not by itself mean too little room, since an empty
    // format gives the same answer.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(y_date_strftime(buffer, c.slen, c.format, &d), 0u) << c.slen;
    EXPECT_EQ(buffer[0], '\0') << c.slen;
  }
}

TEST(DateStrftime, ChecksInOrder) {
  YDate good = dmy(25, 12, 2001);
  YDate invalid;
  y_date_clear(&invalid, 1);
  char buffer[16] = "untouched";
  // Each row mends the argument the row before it failed on and leaves later ones bad, so the
  // reported expression shows the order: date, validity, size, format, buffer. The last row passes
  // a real buffer of size 0, which must not be written to.
  const struct {
    char *s;
    unsigned long slen;
    const char *format;
    YDate *d;
    const char *expression;
  } kCases[] = {
      {nullptr, 0, nullptr, nullptr, "d != NULL"},
      {nullptr, 0, nullptr, &invalid, "y_date_valid (d)"},
      {nullptr, 0, nullptr, &good, "slen > 0"},
      {nullptr, 1, nullptr, &good, "format != 0"},
      {nullptr, 1, "%Y", &good, "s != 0"},
      {buffer, 0, "%Y", &good, "slen > 0"},
  };
  for (const auto &c : kCases) {
    ytest::LogRecorder recorder;
    EXPECT_EQ(y_date_strftime(c.s, c.slen, c.format, c.d), 0u);
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ydate", "y_date_strftime",
                                      c.expression));
  }
  EXPECT_STREQ(buffer, "untouched");
}

}  // namespace
