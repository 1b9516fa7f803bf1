#include <stdio.h>
#include <unistd.h>
#include <yarvo.h>

typedef struct {
  YMainLoop *loop;
  YIOChannel *writer;
  int ticks;
} Ticker;

/* The timeout: every 10 ms a line into the pipe; after three, the end. */
static int tick(void *data) {
  Ticker *ticker = data;
  char line[16];
  unsigned int written;
  int length = snprintf(line, sizeof line, "tick %d\n", ++ticker->ticks);
  y_io_channel_write(ticker->writer, line, (unsigned int)length, &written);
  if (ticker->ticks < 3) return TRUE; /* TRUE: call again */
  y_io_channel_close(ticker->writer);
  return FALSE; /* FALSE: remove the timeout */
}

/* The watch: prints what arrives; at the end of input, stops the loop. */
static int on_input(YIOChannel *reader, YIOCondition condition, void *data) {
  Ticker *ticker = data;
  char buffer[64];
  unsigned int got = 0;
  (void)condition;
  y_io_channel_read(reader, buffer, sizeof buffer, &got);
  if (got > 0) {
    y_print("read: %.*s", (int)got, buffer);
    return TRUE;
  }
  y_print("end of input\n");
  y_main_quit(ticker->loop);
  return FALSE;
}

int main(void) {
  Ticker ticker = {NULL, NULL, 0};
  YIOChannel *reader;
  int fds[2];

  if (pipe(fds) != 0) return 1;
  reader = y_io_channel_unix_new(fds[0]);
  ticker.writer = y_io_channel_unix_new(fds[1]);
  ticker.loop = y_main_new(FALSE);
  y_io_add_watch(reader, Y_IO_IN, on_input, &ticker);
  y_timeout_add(10, tick, &ticker);
  y_main_run(ticker.loop); /* until on_input calls y_main_quit() */

  y_io_channel_close(reader);
  y_io_channel_unref(reader);
  y_io_channel_unref(ticker.writer);
  y_main_destroy(ticker.loop);
  return 0;
}
