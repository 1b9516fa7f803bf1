/* A line and byte counter for input that arrives over time: it watches a
 * file or standard input through a channel watch on the main loop, counts
 * what each read brings, and a timeout prints a progress line every second
 * on standard error until the input ends; then the totals go to standard
 * output.
 *
 *   watch_input [FILE]
 *   some-slow-command | watch_input
 *
 * A last line without a newline counts as a line. Exits with 1 when the
 * input cannot be opened or read. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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

/* The watch: called whenever the input has data or has ended. */
static int on_input(YIOChannel *input, YIOCondition condition, void *data) {
  Counts *counts = data;
  char buf[4096];
  unsigned int got = 0;
  YIOError error = y_io_channel_read(input, buf, sizeof buf, &got);
  (void)condition;
  if (error == Y_IO_ERROR_AGAIN) return TRUE;
  if (error != Y_IO_ERROR_NONE) {
    y_printerr("watch_input: cannot read the input\n");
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
  y_printerr("after %.0f s: %lu lines, %lu bytes\n",
             y_timer_elapsed(counts->timer, NULL), lines_of(counts),
             counts->bytes);
  return TRUE;
}

static int open_input(int argc, char **argv) {
  int fd = 0;
  if (argc > 2) {
    y_printerr("usage: watch_input [FILE]\n");
    return -1;
  }
  if (argc == 2) {
    fd = open(argv[1], O_RDONLY);
    if (fd < 0)
      y_printerr("watch_input: cannot open %s: %s\n", argv[1],
                 y_strerror(errno));
  } else if (fcntl(fd, F_GETFL) == -1) {
    y_printerr("watch_input: standard input is not open\n");
    fd = -1;
  }
  return fd;
}

int main(int argc, char **argv) {
  Counts counts = {0};
  YIOChannel *input;
  unsigned int progress;
  int fd = open_input(argc, argv);

  if (fd < 0) return 1;
  counts.loop = y_main_new(FALSE);
  counts.timer = y_timer_new();
  input = y_io_channel_unix_new(fd);
  y_io_add_watch(input, Y_IO_IN, on_input, &counts);
  progress = y_timeout_add(1000, report_progress, &counts);

  y_main_run(counts.loop);

  y_source_remove(progress);
  if (fd != 0) y_io_channel_close(input);
  y_io_channel_unref(input); /* the watch has dropped its reference */
  y_timer_destroy(counts.timer);
  y_main_destroy(counts.loop);
  if (counts.failed) return 1;
  y_print("%lu lines, %lu bytes\n", lines_of(&counts), counts.bytes);
  return 0;
}
