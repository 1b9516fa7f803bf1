// I/O channels: the generic layer over a kind's operation table, and the
// file-descriptor kind with its main-loop watches. Channels have no lock (one
// thread uses a channel at a time); watches change only through the main
// loop, under its lock.
#include <unistd.h>

#include <cerrno>

#include "core/ycheck.hh"
#include "core/yenum.hh"
#include "core/yarvo.h"
#include "event/ysource.hh"

namespace {

constexpr char kModuleName[] = "yiochannel";

// A C caller may pass any number as the seek type, but one outside the
// enumeration's range (0 to 3) cannot even be passed on as the enum: the
// kind gets 3 for it, which names no origin either.
constexpr unsigned int kNoOrigin = 3;

YSeekType seek_type_for_kind(const YSeekType &type) {
  const unsigned int number = yarvo::internal::passed_number(type);
  return static_cast<YSeekType>(number <= kNoOrigin ? number : kNoOrigin);
}

}  // namespace

// ---- the generic layer ----------------------------------------------------

extern "C" {

void y_io_channel_init(YIOChannel *channel) {
  channel->channel_flags = 0;
  channel->ref_count = 1;
}

void y_io_channel_ref(YIOChannel *channel) {
  Y_RETURN_IF_FAIL(channel != NULL);
  channel->ref_count++;
}

void y_io_channel_unref(YIOChannel *channel) {
  Y_RETURN_IF_FAIL(channel != NULL);
  if (--channel->ref_count == 0) channel->funcs->io_free(channel);
}

YIOError y_io_channel_read(YIOChannel *channel, void *buf, unsigned int count,
                           unsigned int *bytes_read) {
  Y_RETURN_VAL_IF_FAIL(channel != NULL, Y_IO_ERROR_UNKNOWN);
  Y_RETURN_VAL_IF_FAIL(bytes_read != NULL, Y_IO_ERROR_UNKNOWN);
  return channel->funcs->io_read(channel, buf, count, bytes_read);
}

YIOError y_io_channel_write(YIOChannel *channel, const void *buf,
                            unsigned int count, unsigned int *bytes_written) {
  Y_RETURN_VAL_IF_FAIL(channel != NULL, Y_IO_ERROR_UNKNOWN);
  Y_RETURN_VAL_IF_FAIL(bytes_written != NULL, Y_IO_ERROR_UNKNOWN);
  return channel->funcs->io_write(channel, buf, count, bytes_written);
}

YIOError y_io_channel_seek(YIOChannel *channel, int offset, YSeekType type) {
  Y_RETURN_VAL_IF_FAIL(channel != NULL, Y_IO_ERROR_UNKNOWN);
  return channel->funcs->io_seek(channel, offset, seek_type_for_kind(type));
}

void y_io_channel_close(YIOChannel *channel) {
  Y_RETURN_IF_FAIL(channel != NULL);
  channel->funcs->io_close(channel);
}

unsigned int y_io_add_watch_full(YIOChannel *channel, int priority,
                                 YIOCondition condition, YIOFunc func,
                                 void *user_data, YDestroyNotify notify) {
  Y_RETURN_VAL_IF_FAIL(channel != NULL, 0);
  Y_RETURN_VAL_IF_FAIL(func != NULL, 0);
  return channel->funcs->io_add_watch(channel, priority, condition, func,
                                      user_data, notify);
}

unsigned int y_io_add_watch(YIOChannel *channel, YIOCondition condition,
                            YIOFunc func, void *user_data) {
  return y_io_add_watch_full(channel, 0, condition, func, user_data, nullptr);
}

}  // extern "C"

// ---- file-descriptor channels ---------------------------------------------

namespace {

struct YIOUnixChannel {
  YIOChannel channel;
  int fd;
};

// The source data of a watch; pollfd is registered with the main loop for
// the watch's lifetime, and channel holds a reference.
struct YIOUnixWatch {
  YPollFD pollfd;
  YIOChannel *channel;
  YIOCondition condition;
  YIOFunc callback;
};

int fd_of(YIOChannel *channel) {
  return reinterpret_cast<YIOUnixChannel *>(channel)->fd;
}

YIOError error_of(int error) {
  switch (error) {
    case EAGAIN:
      return Y_IO_ERROR_AGAIN;
    case EINVAL:
      return Y_IO_ERROR_INVAL;
    default:
      return Y_IO_ERROR_UNKNOWN;
  }
}

// Stores the count a read or write system call moved; a failure moved none.
YIOError transfer_result(ssize_t result, unsigned int *moved) {
  if (result < 0) {
    const int error = errno;
    *moved = 0;
    return error_of(error);
  }
  *moved = static_cast<unsigned int>(result);
  return Y_IO_ERROR_NONE;
}

YIOError y_io_unix_read(YIOChannel *channel, void *buf, unsigned int count,
                        unsigned int *bytes_read) {
  return transfer_result(read(fd_of(channel), buf, count), bytes_read);
}

YIOError y_io_unix_write(YIOChannel *channel, const void *buf,
                         unsigned int count, unsigned int *bytes_written) {
  return transfer_result(write(fd_of(channel), buf, count), bytes_written);
}

YIOError y_io_unix_seek(YIOChannel *channel, int offset, YSeekType type) {
  int whence;
  switch (yarvo::internal::passed_number(type)) {
    case Y_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case Y_SEEK_SET:
      whence = SEEK_SET;
      break;
    case Y_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
            "y_io_unix_seek: unknown seek type");
      return Y_IO_ERROR_UNKNOWN;
  }
  if (lseek(fd_of(channel), offset, whence) < 0)
    return errno == EINVAL ? Y_IO_ERROR_INVAL : Y_IO_ERROR_UNKNOWN;
  return Y_IO_ERROR_NONE;
}

void y_io_unix_close(YIOChannel *channel) { close(fd_of(channel)); }

void y_io_unix_free(YIOChannel *channel) { y_free(channel); }

// ---- watches ----------------------------------------------------------------

YIOUnixWatch *watch_of(void *source_data) {
  return static_cast<YIOUnixWatch *>(source_data);
}

// The descriptor is polled at the watch's priority, so the loop polls it
// exactly when it can check the watch: nothing to prepare.
int watch_prepare(void *, YTimeVal *, int *timeout, void *) {
  *timeout = -1;
  return FALSE;
}

int watch_check(void *source_data, YTimeVal *, void *) {
  const YIOUnixWatch *watch = watch_of(source_data);
  return (watch->pollfd.revents & watch->condition) != 0;
}

int watch_dispatch(void *source_data, YTimeVal *, void *user_data) {
  YIOUnixWatch *watch = watch_of(source_data);
  return watch->callback(watch->channel, watch->pollfd.revents & watch->condition,
                         user_data);
}

void watch_destroy(void *source_data) {
  YIOUnixWatch *watch = watch_of(source_data);
  y_main_remove_poll(&watch->pollfd);
  y_io_channel_unref(watch->channel);
  y_free(watch);
}

YSourceFuncs watch_funcs = {watch_prepare, watch_check, watch_dispatch,
                            watch_destroy};

unsigned int y_io_unix_add_watch(YIOChannel *channel, int priority,
                                 YIOCondition condition, YIOFunc func,
                                 void *user_data, YDestroyNotify notify) {
  auto *watch = static_cast<YIOUnixWatch *>(y_malloc(sizeof(YIOUnixWatch)));
  watch->channel = channel;
  y_io_channel_ref(channel);
  watch->callback = func;
  watch->condition = condition;
  watch->pollfd.fd = fd_of(channel);
  watch->pollfd.events = static_cast<unsigned short>(condition);
  watch->pollfd.revents = 0;
  y_main_add_poll(&watch->pollfd, priority);
  // Its prepare and check only read the watch record.
  return yarvo::internal::add_library_source(priority, TRUE, &watch_funcs,
                                             watch, user_data, notify);
}

YIOFuncs unix_channel_funcs = {y_io_unix_read,  y_io_unix_write,
                               y_io_unix_seek,  y_io_unix_close,
                               y_io_unix_add_watch, y_io_unix_free};

}  // namespace

extern "C" {

YIOChannel *y_io_channel_unix_new(int fd) {
  auto *unix_channel =
      static_cast<YIOUnixChannel *>(y_malloc(sizeof(YIOUnixChannel)));
  y_io_channel_init(&unix_channel->channel);
  unix_channel->channel.funcs = &unix_channel_funcs;
  unix_channel->fd = fd;
  return &unix_channel->channel;
}

int y_io_channel_unix_get_fd(YIOChannel *channel) { return fd_of(channel); }

}  // extern "C"
