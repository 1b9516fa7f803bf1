/* Seeks with any number as the type, as a C caller may pass it; in C++ the
 * fuzz target could not form such a value of the enum. */
#include "core/yarvo.h"

YIOError yfuzz_channel_seek(YIOChannel *channel, int offset, int type) {
  return y_io_channel_seek(channel, offset, (YSeekType)type);
}
