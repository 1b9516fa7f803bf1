// Timers: stopwatches of wall-clock time with microsecond resolution. A
// timer has no lock; one thread uses it at a time.
#include "core/ycheck.hh"
#include "core/yarvo.h"

struct _YTimer {
  YTimeVal start;  // the last start or reset
  YTimeVal end;    // the last stop, or the last reading while running
  unsigned int active : 1;
};

namespace {

constexpr char kModuleName[] = "ytimer";

}  // namespace

extern "C" {

YTimer *y_timer_new(void) {
  auto *timer = static_cast<YTimer *>(y_malloc(sizeof(YTimer)));
  timer->active = TRUE;
  y_get_current_time(&timer->start);
  return timer;
}

void y_timer_destroy(YTimer *timer) {
  Y_RETURN_IF_FAIL(timer != NULL);
  y_free(timer);
}

void y_timer_start(YTimer *timer) {
  Y_RETURN_IF_FAIL(timer != NULL);
  timer->active = TRUE;
  y_get_current_time(&timer->start);
}

void y_timer_stop(YTimer *timer) {
  Y_RETURN_IF_FAIL(timer != NULL);
  timer->active = FALSE;
  y_get_current_time(&timer->end);
}

void y_timer_reset(YTimer *timer) {
  Y_RETURN_IF_FAIL(timer != NULL);
  y_get_current_time(&timer->start);
}

// The borrow is stored into end, so repeated readings of a stopped timer
// apply it once.
double y_timer_elapsed(YTimer *timer, unsigned long *microseconds) {
  Y_RETURN_VAL_IF_FAIL(timer != NULL, 0.0);
  if (timer->active) y_get_current_time(&timer->end);
  if (timer->start.tv_usec > timer->end.tv_usec) {
    timer->end.tv_usec += 1000000;
    timer->end.tv_sec--;
  }
  const long usec = timer->end.tv_usec - timer->start.tv_usec;
  const long sec = timer->end.tv_sec - timer->start.tv_sec;
  if (microseconds != NULL) *microseconds = static_cast<unsigned long>(usec);
  return static_cast<double>(sec) + usec / 1000000.0;
}

}  // extern "C"
