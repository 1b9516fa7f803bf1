// Day number to day-month-year triple, alone and there and back, over 10M
// consecutive days: the library's dates against C++20 calendar types.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/yarvo.h"

namespace {

// Times two round trips over the same 10,000,000 day numbers, one through the library's date calls
// and one through std::chrono. Each pass turns a day number into day, month and year, builds a
// second date from those three, and adds that date's day number to a sum handed to DoNotOptimize,
// so the work cannot be dropped. Both functions count one day as one item, which makes their rates
// comparable.
constexpr unsigned int kFirstDay = 1;  // 1 January 1
constexpr unsigned int kDays = 10'000'000;
// Day number of 1 January 1970, the epoch of sys_days.
constexpr int kEpochDayNumber = 719163;

void BM_Date_DayNumberRoundTrip_yarvo(benchmark::State &state) {
  YDate date;
  YDate back;
  y_date_clear(&date, 1);
  y_date_clear(&back, 1);
  for (auto _ : state) {
    unsigned long sum = 0;
    for (unsigned int j = kFirstDay; j < kFirstDay + kDays; ++j) {
      y_date_set_julian(&date, j);
      const unsigned char day = y_date_day(&date);
      const int month = y_date_month(&date);
      const unsigned short year = y_date_year(&date);
      y_date_set_dmy(&back, day, month, year);
      sum += y_date_julian(&back);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDays);
}

void BM_Date_DayNumberRoundTrip_chrono(benchmark::State &state) {
  using std::chrono::days;
  using std::chrono::sys_days;
  using std::chrono::year_month_day;
  for (auto _ : state) {
    unsigned long sum = 0;
    for (unsigned int j = kFirstDay; j < kFirstDay + kDays; ++j) {
      // The cast to int lets days before 1970 come out negative: j = 1 gives -719162, and j =
      // 719163 gives 0, 1 January 1970.
      const year_month_day ymd{
          sys_days{days{static_cast<int>(j) - kEpochDayNumber}}};
      benchmark::DoNotOptimize(ymd);
      const sys_days back{ymd};
      sum += static_cast<unsigned long>(back.time_since_epoch().count() +
                                        kEpochDayNumber);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDays);
}

// Day number to triple alone: set a day number, read the year, which needs
// the triple computed. run_days() keeps the sum of day(j) over the range,
// so that no work can be dropped.
template <typename Day>
void run_days(benchmark::State &state, Day day) {
  for (auto _ : state) {
    unsigned long sum = 0;
    for (unsigned int j = kFirstDay; j < kFirstDay + kDays; ++j) sum += day(j);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDays);
}

void BM_Date_DayNumberToTriple_yarvo(benchmark::State &state) {
  YDate date;
  y_date_clear(&date, 1);
  run_days(state, [&](unsigned int j) {
    y_date_set_julian(&date, j);
    return y_date_year(&date);
  });
}

void BM_Date_DayNumberToTriple_chrono(benchmark::State &state) {
  using std::chrono::days;
  using std::chrono::sys_days;
  using std::chrono::year_month_day;
  run_days(state, [](unsigned int j) {
    const year_month_day ymd{
        sys_days{days{static_cast<int>(j) - kEpochDayNumber}}};
    benchmark::DoNotOptimize(ymd);
    return static_cast<unsigned long>(static_cast<int>(ymd.year()));
  });
}

BENCHMARK(BM_Date_DayNumberRoundTrip_yarvo)
    ->Name("BM_Date_DayNumberRoundTrip/yarvo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Date_DayNumberRoundTrip_chrono)
    ->Name("BM_Date_DayNumberRoundTrip/chrono")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Date_DayNumberToTriple_yarvo)
    ->Name("BM_Date_DayNumberToTriple/yarvo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Date_DayNumberToTriple_chrono)
    ->Name("BM_Date_DayNumberToTriple/chrono")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
