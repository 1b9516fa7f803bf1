/* watch_input: counts the lines and bytes of standard input as they come,
 * through a channel watch on the main loop, and prints a progress line
 * every second until the input ends; then the totals.
 *
 *   watch_input < examples/sample-input.txt
 *   some-slow-command | watch_input
 *
 * A last line without a newline counts as a line. Exits with 1 when
 * standard input cannot be read. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <yarvo.h>

typedef struct {
  YMainLoop *loop;
  YTimer *timer;
  unsigned long newlines;
  unsigned long bytes;
  char last_byte;
  int failed;
} Counts;

static unsigned long lines_of(const Counts *counts) {
  int open_line = counts->bytes > 0 && counts->last_byte != '\n';
  return counts->newlines + (open_line ? 1 : 0);
}

static void count(Counts *counts, const char *buf, unsigned int len) {
  unsigned int i;
  for (i = 0; i < len; ++i)
    if (buf[i] == '\n') counts->newlines++;
  counts->bytes += len;
  counts->last_byte = buf[len - 1];
}

/* The watch: called whenever standard input has data or has ended. */
static int on_input(YIOChannel *input, YIOCondition condition, void *data) {
  Counts *counts = data;
  char buf[4096];
  unsigned int got = 0;
  YIOError error = y_io_channel_read(input, buf, sizeof buf, &got);
  (void)condition;
  if (error == Y_IO_ERROR_AGAIN) return TRUE;
  if (error != Y_IO_ERROR_NONE) {
    y_printerr("watch_input: cannot read standard input\n");
    counts->failed = 1;
  } else if (got > 0) {
    count(counts, buf, got);
    return TRUE;
  }
  y_main_quit(counts->loop); /* end of input, or an error */
  return FALSE;
}

/* The timeout: a progress line every second. */
static int report_progress(void *data) {
  Counts *counts = data;
  y_print("after %.0f s: %lu lines, %lu bytes\n",
          y_timer_elapsed(counts->timer, NULL), lines_of(counts),
          counts->bytes);
  return TRUE;
}

int main(void) {
  Counts counts = {0};
  YIOChannel *input;
  unsigned int progress;

  if (fcntl(0, F_GETFL) == -1) {
    y_printerr("watch_input: standard input is not open\n");
    return 1;
  }
  counts.loop = y_main_new(FALSE);
  counts.timer = y_timer_new();
  input = y_io_channel_unix_new(0);
  y_io_add_watch(input, Y_IO_IN, on_input, &counts);
  y_io_channel_unref(input); /* the watch keeps it until it goes */
  progress = y_timeout_add(1000, report_progress, &counts);

  y_main_run(counts.loop);

  y_source_remove(progress);
  y_timer_destroy(counts.timer);
  y_main_destroy(counts.loop);
  if (counts.failed) return 1;
  y_print("%lu lines, %lu bytes\n", lines_of(&counts), counts.bytes);
  return 0;
}
