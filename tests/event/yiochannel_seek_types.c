/* Seeks with a type number outside the enumeration, as only a C caller can
 * pass it: in C++ the test could not form such a value of the enum. */
#include "core/yarvo.h"

YIOError ytest_seek_with_type_number(YIOChannel *channel, int offset, int type) {
  return y_io_channel_seek(channel, offset, (YSeekType)type);
}
