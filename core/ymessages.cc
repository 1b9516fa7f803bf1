// Logging through domains, levels, handlers and fatal masks, which carries
// every module's check reports (made in core/ycheck.hh); printing with
// replaceable output functions.
// The messages lock guards the domain list, the masks, the handler ids and
// the print handlers; it is never held while a handler or formatter runs.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ycheck.hh"
#include "core/ylock.hh"
#include "core/yarvo.h"

namespace {

// Turns one log call into one handler call per level bit. y_logv formats the text once, then for
// each bit uses the domain's record to choose a handler and to decide whether the message is
// recursed or fatal, calls the handler and aborts after a fatal one. Without a matching handler
// the message goes to y_log_default_handler, which writes it straight to a file descriptor. The
// setters create domain records on demand, and records back at their defaults are dropped. y_print
// and y_printerr bypass levels and domains and share only the lock and the replaceable output
// slots.
constexpr char kModuleName[] = "ymessages";

constexpr YLogLevelFlags kDefaultFatalMask =
    Y_LOG_FLAG_RECURSION | Y_LOG_LEVEL_ERROR;
// Results that y_logv works out for itself, so they are stripped from the level a caller passes
// in.
constexpr YLogLevelFlags kFlagBits = Y_LOG_FLAG_RECURSION | Y_LOG_FLAG_FATAL;
constexpr int kMessageBufferSize = 1024;

// A node in a domain's list, newest first. Removal frees the node alone, so whatever data points
// to stays with whoever registered the handler.
struct LogHandler {
  unsigned int id;
  YLogLevelFlags log_level;
  YLogFunc log_func;
  void *data;
  LogHandler *next;
};

struct LogDomain {
  // An owned copy of the name, never null: a null domain is stored as "".
  char *log_domain;
  YLogLevelFlags fatal_mask;
  LogHandler *handlers;
  LogDomain *next;
};

YMutex messages_lock = nullptr;
YPrivate recursion_depth_key = nullptr;

// Guarded by messages_lock.
LogDomain *log_domains = nullptr;
// Added to the mask of every domain when a message is tested for being fatal.
YLogLevelFlags always_fatal_mask = kDefaultFatalMask;
YPrintFunc print_func = nullptr;
YPrintFunc printerr_func = nullptr;
YPrintFunc error_func = nullptr;
YPrintFunc warning_func = nullptr;
YPrintFunc message_func = nullptr;
unsigned int last_handler_id = 0;

// Before thread support there is one thread and one counter.
unsigned int process_recursion_depth = 0;

// ---- domain records ----------------------------------------------------

const char *domain_key(const char *log_domain) {
  // Null and "" therefore name the same domain and share one record.
  return log_domain != nullptr ? log_domain : "";
}

// The caller must hold the messages lock, and the result is valid only while it is held, since
// removing a handler or resetting a mask can free the record.
LogDomain *find_domain(const char *log_domain) {
  const char *name = domain_key(log_domain);
  for (LogDomain *domain = log_domains; domain != nullptr;
       domain = domain->next)
    if (std::strcmp(domain->log_domain, name) == 0) return domain;
  return nullptr;
}

// Domain records are made before the messages lock is taken: running out
// of memory is logged, and logging takes that lock.
LogDomain *new_domain(const char *log_domain) {
  auto *domain = static_cast<LogDomain *>(y_malloc(sizeof(LogDomain)));
  domain->log_domain = y_strdup(domain_key(log_domain));
  domain->fatal_mask = kDefaultFatalMask;
  domain->handlers = nullptr;
  domain->next = nullptr;
  return domain;
}

// Accepts null because the setters pass their spare here whether or not it was linked into the
// list.
void free_domain(LogDomain *domain) {
  if (domain == nullptr) return;
  y_free(domain->log_domain);
  y_free(domain);
}

// Under the messages lock: the domain's record, or the spare one linked in
// its place (spare is then taken).
LogDomain *find_or_adopt_domain(const char *log_domain, LogDomain *&spare) {
  // The spare must be non-null on entry. It is set to null once linked, which keeps the caller's
  // free_domain(spare) from freeing a record in use.
  LogDomain *domain = find_domain(log_domain);
  if (domain != nullptr) return domain;
  domain = spare;
  spare = nullptr;
  domain->next = log_domains;
  log_domains = domain;
  return domain;
}

// A domain back at its defaults occupies nothing.
void release_domain_if_default(LogDomain *domain) {
  // Call with the messages lock held, and do not touch the record afterwards. The comparison is
  // exact: a mask without the recursion flag differs from the default and keeps its record.
  if (domain->fatal_mask != kDefaultFatalMask || domain->handlers != nullptr)
    return;
  for (LogDomain **link = &log_domains; *link != nullptr;
       link = &(*link)->next) {
    if (*link == domain) {
      *link = domain->next;
      free_domain(domain);
      return;
    }
  }
}

// ---- recursion depth ---------------------------------------------------

unsigned int recursion_depth() {
  if (!yarvo::internal::threads_initialized()) return process_recursion_depth;
  void *value = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_get(
      recursion_depth_key);
  // The depth is stored in the pointer value itself, so null reads as 0 and there is nothing to
  // free when a thread ends.
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(value));
}

void set_recursion_depth(unsigned int depth) {
  if (!yarvo::internal::threads_initialized()) {
    process_recursion_depth = depth;
    return;
  }
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_set(
      recursion_depth_key,
      reinterpret_cast<void *>(static_cast<std::uintptr_t>(depth)));
}

// ---- default output ----------------------------------------------------

void write_all(int fd, iovec *pieces, int count) {
  // Loops until everything is written, because writev may accept only part. The pieces are
  // modified along the way, so the caller cannot reuse them.
  while (count > 0) {
    ssize_t written = writev(fd, pieces, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Other errors drop the rest of the text; reporting them would mean logging from inside the
      // logger.
      return;
    }
    auto left = static_cast<size_t>(written);
    // With pieces of 1 and 5 bytes and 3 written, the first is skipped and the second moves on by
    // 2, leaving 3 bytes. The >= also steps over empty pieces, which would otherwise keep the loop
    // going with nothing to write.
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

struct LevelText {
  YLogLevelFlags level;
  bool line_feed_head;  // the head starts with "\n" (and "** " without domain)
  const char *prefix;
  const char *recursed_prefix;
};

constexpr LevelText kLevelTexts[] = {
    {Y_LOG_LEVEL_ERROR, true, "ERROR **: ", "ERROR (recursed) **: "},
    {Y_LOG_LEVEL_CRITICAL, true, "CRITICAL **: ", "CRITICAL (recursed) **: "},
    {Y_LOG_LEVEL_WARNING, true, "WARNING **: ", "WARNING (recursed) **: "},
    {Y_LOG_LEVEL_MESSAGE, false, "Message: ", "Message (recursed): "},
    {Y_LOG_LEVEL_INFO, false, "INFO: ", "INFO (recursed): "},
    {Y_LOG_LEVEL_DEBUG, false, "DEBUG: ", "DEBUG (recursed): "},
};

const LevelText *level_text(YLogLevelFlags level) {
  // Matches a single level exactly, so a user level or a combination of bits yields null and gets
  // the "LOG" form.
  for (const LevelText &text : kLevelTexts)
    if (text.level == level) return &text;
  return nullptr;
}

// The older handler that takes over a domain-less message of this level.
YPrintFunc older_handler(YLogLevelFlags level) {
  yarvo::internal::LockGuard guard(messages_lock);
  switch (level) {
    case Y_LOG_LEVEL_ERROR: return error_func;
    case Y_LOG_LEVEL_WARNING: return warning_func;
    case Y_LOG_LEVEL_MESSAGE: return message_func;
    default: return nullptr;
  }
}

// "0x" and the number of the highest set bit as two hexadecimal digits.
void format_user_level(YLogLevelFlags level, char out[8]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The level must not be 0, or the search for a set bit would run below bit 0. For 1 << 10 the
  // digits are 10 >> 4 = 0 and 10 & 15 = 10, giving "0x0A): ".
  int bit = 31;
  while ((level & (1u << bit)) == 0) --bit;
  out[0] = '0';
  out[1] = 'x';
  out[2] = kHex[bit >> 4];
  out[3] = kHex[bit & 15];
  // Four bytes: three characters and the terminator, which fill out exactly.
  std::memcpy(out + 4, "): ", 4);
}

// ---- printing ----------------------------------------------------------

void print_with(YPrintFunc &handler_slot, FILE *stream, const char *format,
                va_list args) {
  char *text = y_strdup_vprintf(format, args);
  YPrintFunc handler;
  {
    yarvo::internal::LockGuard guard(messages_lock);
    // The slot comes by reference so that it is read under the lock. The handler is called from
    // the copy after release and may itself print or replace handlers.
    handler = handler_slot;
  }
  if (handler != nullptr) {
    handler(text);
  } else {
    std::fputs(text, stream);
    std::fflush(stream);
  }
  // The handler only borrows the text and must copy what it wants to keep.
  y_free(text);
}

YPrintFunc replace_handler(YPrintFunc &slot, YPrintFunc func) {
  yarvo::internal::LockGuard guard(messages_lock);
  // The previous function is returned so that a caller can restore it; setting null brings back
  // the default output.
  YPrintFunc previous = slot;
  slot = func;
  return previous;
}

}  // namespace

// ---- public interface --------------------------------------------------

extern "C" {

const char *const Y_LOG_DOMAIN_YARVO = "Yarvo";

void y_log(const char *log_domain, YLogLevelFlags log_level,
           const char *format, ...) {
  va_list args;
  va_start(args, format);
  y_logv(log_domain, log_level, format, args);
  va_end(args);
}

void y_logv(const char *log_domain, YLogLevelFlags log_level,
            const char *format, va_list args) {
  log_level &= ~kFlagBits;
  if (log_level == 0) return;

  // Always size-limited: the length bound is not exact for every
  // conversion, and a long message is cut to what fits.
  char buffer[kMessageBufferSize + 1];
  // Writes at most 1023 characters and a terminator. The buffer is on the stack and reused for
  // each level bit, so a handler may not keep the pointer.
  std::vsnprintf(buffer, kMessageBufferSize, format, args);
  buffer[kMessageBufferSize] = '\0';

  // Highest bit first. Each bit is handled as a message of its own, with its own handler and fatal
  // test.
  for (int bit = 31; bit >= 0; --bit) {
    YLogLevelFlags test_level = 1u << bit;
    if ((log_level & test_level) == 0) continue;

    unsigned int depth = recursion_depth();
    YLogFunc log_func = y_log_default_handler;
    void *data = nullptr;
    {
      yarvo::internal::LockGuard guard(messages_lock);
      LogDomain *domain = find_domain(log_domain);
      // Must precede the fatal test: the default mask contains the recursion flag, so a handler
      // that logs again makes that inner message fatal unless the masks were changed.
      if (depth != 0) test_level |= Y_LOG_FLAG_RECURSION;
      YLogLevelFlags fatal = domain != nullptr
                                 ? domain->fatal_mask | always_fatal_mask
                                 : always_fatal_mask | kDefaultFatalMask;
      if ((test_level & fatal) != 0) test_level |= Y_LOG_FLAG_FATAL;
      if (domain != nullptr) {
        for (LogHandler *h = domain->handlers; h != nullptr; h = h->next) {
          // Every bit must match, flags included. A handler registered for a level without the
          // fatal flag does not get fatal messages of that level; they go on to the default
          // handler.
          if ((h->log_level & test_level) == test_level) {
            // Copied out because the node may be removed once the lock is released.
            log_func = h->log_func;
            data = h->data;
            break;
          }
        }
      }
    }
    set_recursion_depth(depth + 1);

    log_func(log_domain, test_level, buffer, data);

    // Aborts only after the handler has returned, so the message gets out first.
    if ((test_level & Y_LOG_FLAG_FATAL) != 0) std::abort();
    // Restores the depth, so the next bit of the same call does not count as recursed.
    set_recursion_depth(depth);
  }
}

unsigned int y_log_set_handler(const char *log_domain,
                               YLogLevelFlags log_levels, YLogFunc log_func,
                               void *user_data) {
  // Handler ids start at 1, so 0 can stand for a refused registration.
  Y_RETURN_VAL_IF_FAIL((log_levels & Y_LOG_LEVEL_MASK) != 0, 0);
  Y_RETURN_VAL_IF_FAIL(log_func != NULL, 0);

  auto *handler = static_cast<LogHandler *>(y_malloc(sizeof(LogHandler)));
  LogDomain *spare = new_domain(log_domain);
  unsigned int id;
  {
    yarvo::internal::LockGuard guard(messages_lock);
    LogDomain *domain = find_or_adopt_domain(log_domain, spare);
    id = handler->id = ++last_handler_id;
    handler->log_level = log_levels;
    handler->log_func = log_func;
    handler->data = user_data;
    // Put at the head, so the newest matching handler wins.
    handler->next = domain->handlers;
    domain->handlers = handler;
  }
  free_domain(spare);
  return id;
}

void y_log_remove_handler(const char *log_domain, unsigned int handler_id) {
  Y_RETURN_IF_FAIL(handler_id > 0);

  {
    yarvo::internal::LockGuard guard(messages_lock);
    LogDomain *domain = find_domain(log_domain);
    if (domain != nullptr) {
      for (LogHandler **link = &domain->handlers; *link != nullptr;
           link = &(*link)->next) {
        LogHandler *handler = *link;
        if (handler->id != handler_id) continue;
        *link = handler->next;
        y_free(handler);
        release_domain_if_default(domain);
        // Leaves at once, since link may point into the handler or domain just freed.
        return;
      }
    }
  }
  // Logged after the guard's block has ended, because y_logv takes the messages lock itself.
  y_log(Y_LOG_DOMAIN_YARVO, Y_LOG_LEVEL_WARNING,
        "y_log_remove_handler(): could not find handler with id `%d' for "
        "domain \"%s\"",
        static_cast<int>(handler_id), domain_key(log_domain));
}

YLogLevelFlags y_log_set_fatal_mask(const char *log_domain,
                                    YLogLevelFlags fatal_mask) {
  LogDomain *spare = new_domain(log_domain);
  YLogLevelFlags previous;
  {
    yarvo::internal::LockGuard guard(messages_lock);
    LogDomain *domain = find_or_adopt_domain(log_domain, spare);
    previous = domain->fatal_mask;
    // The error level is put back whatever the caller passes, so errors stay fatal.
    domain->fatal_mask = (fatal_mask & ~Y_LOG_FLAG_FATAL) | Y_LOG_LEVEL_ERROR;
    // Setting the default mask on a domain without handlers links a record and frees it again
    // under the same lock.
    release_domain_if_default(domain);
  }
  free_domain(spare);
  return previous;
}

YLogLevelFlags y_log_set_always_fatal(YLogLevelFlags fatal_mask) {
  yarvo::internal::LockGuard guard(messages_lock);
  YLogLevelFlags previous = always_fatal_mask;
  // Unlike the per-domain mask, this keeps only the low eight bits, so user levels above them
  // cannot be made fatal here.
  always_fatal_mask = (fatal_mask & 0xffu & ~Y_LOG_FLAG_FATAL) |
                      Y_LOG_LEVEL_ERROR;
  return previous;
}

void y_log_default_handler(const char *log_domain, YLogLevelFlags log_level,
                           const char *message, void *) {
  const bool fatal = (log_level & Y_LOG_FLAG_FATAL) != 0;
  const bool recursed = (log_level & Y_LOG_FLAG_RECURSION) != 0;
  log_level &= ~kFlagBits;
  if (message == nullptr) message = "y_log_default_handler(): (NULL) message";
  // Level 1 << 4 is 16 and goes to standard error; 1 << 5 is 32 and goes to standard output.
  const int fd = static_cast<int>(log_level) <= 31 ? 2 : 1;

  // Six is the longest case: line feed, domain, "-", prefix, message and ending. Another piece
  // needs a larger array.
  iovec pieces[6];
  int count = 0;
  auto add = [&](const char *text) {
    pieces[count].iov_base = const_cast<char *>(text);
    pieces[count].iov_len = std::strlen(text);
    ++count;
  };

  char user_level[8];
  if (const LevelText *text = level_text(log_level)) {
    if (log_domain != nullptr) {
      if (text->line_feed_head) add("\n");
      add(log_domain);
      add("-");
    } else if (YPrintFunc older = older_handler(log_level)) {
      // The older handler gets the bare message without prefix or line feed. A fatal message still
      // aborts in y_logv after this return.
      older(message);
      return;
    } else if (text->line_feed_head) {
      add("\n** ");
    }
    add(recursed ? text->recursed_prefix : text->prefix);
  } else {
    if (log_domain != nullptr) {
      add(log_domain);
      add(recursed ? "-LOG (recursed:" : "-LOG (");
    } else {
      add(recursed ? "LOG (recursed:" : "LOG (");
    }
    if (log_level != 0) {
      format_user_level(log_level, user_level);
      add(user_level);
    } else {
      add("): ");
    }
  }
  add(message);
  add(fatal ? "\naborting...\n" : "\n");
  write_all(fd, pieces, count);
}

void y_print(const char *format, ...) {
  Y_RETURN_IF_FAIL(format != NULL);
  va_list args;
  va_start(args, format);
  print_with(print_func, stdout, format, args);
  va_end(args);
}

void y_printerr(const char *format, ...) {
  Y_RETURN_IF_FAIL(format != NULL);
  va_list args;
  va_start(args, format);
  print_with(printerr_func, stderr, format, args);
  va_end(args);
}

YPrintFunc y_set_print_handler(YPrintFunc func) {
  return replace_handler(print_func, func);
}

YPrintFunc y_set_printerr_handler(YPrintFunc func) {
  return replace_handler(printerr_func, func);
}

YPrintFunc y_set_error_handler(YPrintFunc func) {
  return replace_handler(error_func, func);
}

YPrintFunc y_set_warning_handler(YPrintFunc func) {
  return replace_handler(warning_func, func);
}

YPrintFunc y_set_message_handler(YPrintFunc func) {
  return replace_handler(message_func, func);
}

void y_messages_init(void) {
  yarvo::internal::store_handle(messages_lock,
                                Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new());
  // No destroy function, as the values are plain numbers. The key must exist before depths are
  // read through the thread hooks.
  recursion_depth_key = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_new(nullptr);
}

}  // extern "C"
