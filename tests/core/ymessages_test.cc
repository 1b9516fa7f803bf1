/*
 * Checks message logging and printing: the bytes the default handler writes, how a log call finds
 * a handler, which levels abort and where printed text goes. A call is split by level bit, matched
 * against its domain's handlers and passed to the default handler when none fits, so tests use a
 * LogRecorder or capture descriptors 1 and 2. Calls that must abort run in the child process of
 * EXPECT_DEATH, so the parent sees none of their records. Masks, handlers and ids are process-wide
 * and some tests leave them changed, so a first id of 1 needs fresh library state.
 */
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

struct Output {
  std::string fd1;
  std::string fd2;
};

template <typename F>
Output capture_both(F &&f) {
  // Both captures start before f runs and are finished in reverse order. Expectations belong after
  // the return, because a failure report printed during f would end up in the captured text.
  ytest::FdCapture out(1);
  ytest::FdCapture err(2);
  f();
  std::string e = err.finish();
  return {out.finish(), e};
}

// ---- default output ------------------------------------------------------

struct DefaultCase {
  const char *domain;
  YLogLevelFlags level;  // passed to the default handler, flags included
  const char *message;
  // The one descriptor that may receive output; the test demands that the other stays empty.
  int fd;
  const char *bytes;
};

// Error, critical and warning start with an empty line and go to descriptor 2; message, info and
// debug go to 1. A level that is not exactly one named bit is shown as the hexadecimal index of
// its highest bit: 1u << 10 gives 0x0A, and warning with message (16 | 32) gives 0x05. Bit 31 and
// level 0 go to descriptor 2, unlike the other generic rows, and level 0 has no index to print,
// hence the empty parentheses.
const DefaultCase kDefaultCases[] = {
    {"Foo", Y_LOG_LEVEL_ERROR, "e", 2, "\nFoo-ERROR **: e\n"},
    {nullptr, Y_LOG_LEVEL_ERROR, "e", 2, "\n** ERROR **: e\n"},
    {"Foo", Y_LOG_LEVEL_CRITICAL, "c", 2, "\nFoo-CRITICAL **: c\n"},
    {nullptr, Y_LOG_LEVEL_CRITICAL, "c", 2, "\n** CRITICAL **: c\n"},
    {"Foo", Y_LOG_LEVEL_WARNING, "w", 2, "\nFoo-WARNING **: w\n"},
    {nullptr, Y_LOG_LEVEL_WARNING, "x", 2, "\n** WARNING **: x\n"},
    {"Foo", Y_LOG_LEVEL_MESSAGE, "hi", 1, "Foo-Message: hi\n"},
    {nullptr, Y_LOG_LEVEL_MESSAGE, "hi", 1, "Message: hi\n"},
    {"Foo", Y_LOG_LEVEL_INFO, "i", 1, "Foo-INFO: i\n"},
    {nullptr, Y_LOG_LEVEL_INFO, "i", 1, "INFO: i\n"},
    {"Foo", Y_LOG_LEVEL_DEBUG, "d", 1, "Foo-DEBUG: d\n"},
    {nullptr, Y_LOG_LEVEL_DEBUG, "d", 1, "DEBUG: d\n"},
    // Recursed and fatal forms.
    {"Foo", Y_LOG_LEVEL_ERROR | Y_LOG_FLAG_RECURSION | Y_LOG_FLAG_FATAL, "e", 2,
     "\nFoo-ERROR (recursed) **: e\naborting...\n"},
    {nullptr, Y_LOG_LEVEL_CRITICAL | Y_LOG_FLAG_RECURSION, "c", 2,
     "\n** CRITICAL (recursed) **: c\n"},
    {"Foo", Y_LOG_LEVEL_WARNING | Y_LOG_FLAG_RECURSION, "w", 2,
     "\nFoo-WARNING (recursed) **: w\n"},
    {"Foo", Y_LOG_LEVEL_MESSAGE | Y_LOG_FLAG_RECURSION, "m", 1,
     "Foo-Message (recursed): m\n"},
    {nullptr, Y_LOG_LEVEL_INFO | Y_LOG_FLAG_RECURSION | Y_LOG_FLAG_FATAL, "i", 1,
     "INFO (recursed): i\naborting...\n"},
    {"Foo", Y_LOG_LEVEL_DEBUG | Y_LOG_FLAG_RECURSION, "d", 1,
     "Foo-DEBUG (recursed): d\n"},
    // User levels and combinations: the generic form.
    {"Foo", 1u << 8, "hi", 1, "Foo-LOG (0x08): hi\n"},
    {nullptr, 1u << 8, "hi", 1, "LOG (0x08): hi\n"},
    {"Foo", (1u << 10) | Y_LOG_FLAG_RECURSION, "r", 1,
     "Foo-LOG (recursed:0x0A): r\n"},
    {nullptr, 1u << 30, "u", 1, "LOG (0x1E): u\n"},
    {nullptr, 1u << 31, "neg", 2, "LOG (0x1F): neg\n"},
    {"Foo", Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_MESSAGE, "both", 1,
     "Foo-LOG (0x05): both\n"},
    {"Foo", 0, "zero", 2, "Foo-LOG (): zero\n"},
    {nullptr, Y_LOG_LEVEL_WARNING, nullptr, 2,
     "\n** WARNING **: y_log_default_handler(): (NULL) message\n"},
};

TEST(DefaultHandler, WritesExactBytesPerLevel) {
  for (const DefaultCase &c : kDefaultCases) {
    // Rows with the fatal flag can run in this process because the default handler only prints
    // "aborting..."; the abort itself happens in y_log.
    Output out = capture_both(
        [&] { y_log_default_handler(c.domain, c.level, c.message, nullptr); });
    const std::string &expected_fd = c.fd == 1 ? out.fd1 : out.fd2;
    const std::string &other_fd = c.fd == 1 ? out.fd2 : out.fd1;
    EXPECT_EQ(expected_fd, c.bytes) << "level " << c.level;
    EXPECT_EQ(other_fd, "") << "level " << c.level;
  }
}

// The same formats as in the table, but reached through y_log, which has to format the arguments
// first and find no handler for either domain.
TEST(DefaultHandler, LogCallsReachItWithoutHandlers) {
  Output out = capture_both([] {
    y_log(nullptr, Y_LOG_LEVEL_WARNING, "%s", "x");
    y_log("Foo", Y_LOG_LEVEL_MESSAGE, "%s", "hi");
    y_log("Foo", 1u << 8, "user %d", 8);
  });
  EXPECT_EQ(out.fd2, "\n** WARNING **: x\n");
  EXPECT_EQ(out.fd1, "Foo-Message: hi\nFoo-LOG (0x08): user 8\n");
}

// Global because the older handler type receives only the text and has no data pointer through
// which a test could pass its own storage.
std::vector<std::string> older_calls;
void record_older(const char *text) { older_calls.emplace_back(text); }

// A message with a domain bypasses the older handlers, and so does a critical one, which has no
// older handler to go to. That is why only "c" and "fw" reach descriptor 2.
TEST(DefaultHandler, OlderHandlersTakeOverOnlyDomainlessMessages) {
  older_calls.clear();
  EXPECT_EQ(y_set_warning_handler(record_older), nullptr);
  EXPECT_EQ(y_set_message_handler(record_older), nullptr);
  EXPECT_EQ(y_set_error_handler(record_older), nullptr);
  Output out = capture_both([] {
    y_log_default_handler(nullptr, Y_LOG_LEVEL_WARNING, "w", nullptr);
    y_log_default_handler(nullptr, Y_LOG_LEVEL_MESSAGE, "m", nullptr);
    // The fatal flag adds no "aborting..." line here: once an older handler takes the message, the
    // default handler writes nothing itself.
    y_log_default_handler(nullptr, Y_LOG_LEVEL_ERROR | Y_LOG_FLAG_FATAL, "e",
                          nullptr);
    y_log_default_handler(nullptr, Y_LOG_LEVEL_CRITICAL, "c", nullptr);
    y_log_default_handler("Foo", Y_LOG_LEVEL_WARNING, "fw", nullptr);
  });
  EXPECT_EQ(older_calls, (std::vector<std::string>{"w", "m", "e"}));
  EXPECT_EQ(out.fd2, "\n** CRITICAL **: c\n\nFoo-WARNING **: fw\n");
  EXPECT_EQ(out.fd1, "");
  // Each setter returns the handler it replaces, so these calls both prove that record_older was
  // installed and remove it again.
  EXPECT_EQ(y_set_warning_handler(nullptr), record_older);
  EXPECT_EQ(y_set_message_handler(nullptr), record_older);
  EXPECT_EQ(y_set_error_handler(nullptr), record_older);
}

// ---- dispatch ------------------------------------------------------------

TEST(Logging, NoLevelLeftCallsNothing) {
  // Two recorders cover both the named and the missing domain. The flags say how a message is
  // treated and are not levels, so with the flag bits taken away nothing is left to dispatch.
  ytest::LogRecorder recorder("Foo");
  ytest::LogRecorder domainless(nullptr);
  Output out = capture_both([] {
    y_log("Foo", 0, "nothing");
    y_log("Foo", Y_LOG_FLAG_RECURSION | Y_LOG_FLAG_FATAL, "nothing");
    y_log(nullptr, Y_LOG_FLAG_FATAL, "nothing");
  });
  EXPECT_TRUE(recorder.entries().empty());
  EXPECT_TRUE(domainless.entries().empty());
  EXPECT_EQ(out.fd1 + out.fd2, "");
}

// One call with two level bits becomes two separate messages with the same text. Message is bit 5
// and warning is bit 4, so the message entry comes first.
TEST(Logging, EachLevelBitIsHandledHighestFirst) {
  ytest::LogRecorder recorder("Foo");
  y_log("Foo", Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_MESSAGE, "two %d", 2);
  ASSERT_EQ(recorder.entries().size(), 2u);
  EXPECT_EQ(recorder.entries()[0].level, Y_LOG_LEVEL_MESSAGE);
  EXPECT_EQ(recorder.entries()[1].level, Y_LOG_LEVEL_WARNING);
  EXPECT_EQ(recorder.entries()[0].message, "two 2");
  EXPECT_EQ(recorder.entries()[1].message, "two 2");
}

// A handler registered for NULL must see NULL as the domain, not an empty string, although both
// name the same domain for registration and masks.
TEST(Logging, DomainIsPassedAsGiven) {
  ytest::LogRecorder recorder(nullptr);
  y_log(nullptr, Y_LOG_LEVEL_INFO, "x");
  ASSERT_EQ(recorder.entries().size(), 1u);
  EXPECT_FALSE(recorder.entries()[0].has_domain);
}

// The limit is a buffer of 1024 bytes with its terminating NUL. The second call reaches the cut by
// another way: each 1e300 prints 301 digits, a point and six decimals, so the text is 4 * 308 + 3
// = 1235 characters, while a bound of 33 for each number suggests that it would fit.
TEST(Logging, LongMessagesAreCutTo1023Bytes) {
  ytest::LogRecorder recorder("Foo");
  std::string long_text(5000, 'x');
  y_log("Foo", Y_LOG_LEVEL_INFO, "%s", long_text.c_str());
  // Four huge floating values: the length bound counts 33 bytes for each.
  y_log("Foo", Y_LOG_LEVEL_INFO, "%f %f %f %f", 1e300, 1e300, 1e300, 1e300);
  ASSERT_EQ(recorder.entries().size(), 2u);
  EXPECT_EQ(recorder.entries()[0].message, std::string(1023, 'x'));
  char expected[2048];
  std::snprintf(expected, sizeof expected, "%f %f %f %f", 1e300, 1e300, 1e300,
                1e300);
  EXPECT_EQ(recorder.entries()[1].message, std::string(expected, 1023));
}

TEST(Logging, HandlerNeedsEveryBitOfTheTestLevel) {
  // A warning handler alone does not receive a fatal warning.
  ytest::LogRecorder fatal_too("Foo", Y_LOG_LEVEL_WARNING | Y_LOG_FLAG_FATAL);
  // Registered last, so it is asked first. It must be passed over while warnings are fatal, since
  // its levels lack the fatal bit, and it must win once they are not.
  ytest::LogRecorder plain("Foo", Y_LOG_LEVEL_WARNING);
  y_log_set_fatal_mask("Foo", Y_LOG_LEVEL_WARNING);
  // The fatal_too recorder may take this message, but only in the child process, so its entries in
  // the parent are still empty at the end.
  EXPECT_DEATH(y_log("Foo", Y_LOG_LEVEL_WARNING, "w"), "");
  y_log_set_fatal_mask("Foo", 0);
  y_log("Foo", Y_LOG_LEVEL_WARNING, "w");
  EXPECT_EQ(plain.entries().size(), 1u);  // newest matching handler wins
  EXPECT_TRUE(fatal_too.entries().empty());
}

// No mask is set here: error is part of the default mask, 5, so it aborts by itself.
TEST(LoggingDeath, ErrorLevelAbortsAfterTheDefaultOutput) {
  EXPECT_DEATH(y_log("Foo", Y_LOG_LEVEL_ERROR, "boom %d", 1),
               ytest::exactly("\nFoo-ERROR **: boom 1\naborting...\n"));
}

TEST(LoggingDeath, FatalMaskMakesCriticalAbort) {
  y_log_set_fatal_mask("Foo", Y_LOG_LEVEL_CRITICAL);
  EXPECT_DEATH(y_log("Foo", Y_LOG_LEVEL_CRITICAL, "c"),
               ytest::exactly("\nFoo-CRITICAL **: c\naborting...\n"));
}

// "Bar" has neither a handler nor a mask of its own, so only the process-wide mask can make this
// warning fatal.
TEST(LoggingDeath, AlwaysFatalMaskHoldsForDomainsWithoutRecords) {
  y_log_set_always_fatal(Y_LOG_LEVEL_WARNING);
  EXPECT_DEATH(y_log("Bar", Y_LOG_LEVEL_WARNING, "w"),
               ytest::exactly("\nBar-WARNING **: w\naborting...\n"));
}

// Logs again while y_log is still running a handler on the same thread, which is what marks the
// inner message as recursed.
void log_inner_warning(const char *, YLogLevelFlags, const char *, void *) {
  y_log("Foo", Y_LOG_LEVEL_WARNING, "inner");
}

// The default masks contain the recursion flag, so a recursed message is fatal. The recorder
// accepts plain warnings only; the inner one also carries the recursion and fatal bits, does not
// match, and is printed by the default handler.
TEST(LoggingDeath, MessageLoggedInsideAHandlerIsRecursedAndFatal) {
  y_log_set_handler("Foo", Y_LOG_LEVEL_MESSAGE, log_inner_warning, nullptr);
  ytest::LogRecorder warnings("Foo", Y_LOG_LEVEL_WARNING);
  EXPECT_DEATH(y_log("Foo", Y_LOG_LEVEL_MESSAGE, "outer"),
               ytest::exactly("\nFoo-WARNING (recursed) **: inner\naborting...\n"));
}

TEST(Logging, RecursedMessageCanBeHandledWhenNotFatal) {
  // Both masks start at 5, which includes the recursion bit, and either can make a message fatal,
  // so both must be cleared for this process to survive the inner warning.
  y_log_set_fatal_mask("Foo", 0);
  y_log_set_always_fatal(0);
  ytest::LogRecorder warnings("Foo", Y_LOG_LEVEL_WARNING | Y_LOG_FLAG_RECURSION);
  y_log_set_handler("Foo", Y_LOG_LEVEL_MESSAGE, log_inner_warning, nullptr);
  y_log("Foo", Y_LOG_LEVEL_MESSAGE, "outer");
  // Logged after the outer call has returned. It must arrive without the recursion flag, which
  // shows that the nesting count went back down, and that a handler registered with the extra flag
  // still takes plain warnings.
  y_log("Foo", Y_LOG_LEVEL_WARNING, "later");
  ASSERT_EQ(warnings.entries().size(), 2u);
  EXPECT_EQ(warnings.entries()[0].level,
            Y_LOG_LEVEL_WARNING | Y_LOG_FLAG_RECURSION);
  EXPECT_EQ(warnings.entries()[1].level, Y_LOG_LEVEL_WARNING);
}

// ---- masks ---------------------------------------------------------------

TEST(Masks, AlwaysFatalKeepsErrorAndDropsUserLevels) {
  // Each call returns the mask it replaces, so a line shows what the line before it stored.
  // Storing 0 leaves 4 because error cannot be removed, 1u << 8 is dropped and leaves 4, and
  // warning without the fatal flag leaves 16 + 4 = 20. The last call puts the default 5 back.
  EXPECT_EQ(y_log_set_always_fatal(0), 5u);
  EXPECT_EQ(y_log_set_always_fatal(1u << 8), 4u);
  EXPECT_EQ(y_log_set_always_fatal(Y_LOG_FLAG_FATAL | Y_LOG_LEVEL_WARNING), 4u);
  EXPECT_EQ(y_log_set_always_fatal(5), 20u);
}

TEST(Masks, DomainMaskKeepsUserLevels) {
  // Unlike the process-wide mask, this one keeps user levels: 1u << 8 is stored as 256 + 4 = 260.
  // The fatal flag is still removed and error still added, so the next value is 4.
  EXPECT_EQ(y_log_set_fatal_mask("Foo", Y_LOG_LEVEL_WARNING), 5u);
  EXPECT_EQ(y_log_set_fatal_mask("Foo", 1u << 8), 20u);
  EXPECT_EQ(y_log_set_fatal_mask("Foo", Y_LOG_FLAG_FATAL), 260u);
  EXPECT_EQ(y_log_set_fatal_mask("Foo", 5), 4u);
  // Back at the default with no handlers: the record is gone and a new one
  // starts at the default again.
  EXPECT_EQ(y_log_set_fatal_mask("Foo", 0), 5u);
  EXPECT_EQ(y_log_set_fatal_mask(nullptr, 0), 5u);
  EXPECT_EQ(y_log_set_fatal_mask("", 5), 4u);  // NULL and "" are one domain
}

// ---- handlers ------------------------------------------------------------

TEST(Handlers, IdsStartAtOneAndGrowAcrossDomains) {
  // One counter serves all domains, NULL included. The literal ids hold only if nothing was
  // registered earlier in the process.
  ytest::LogRecorder a("A");
  ytest::LogRecorder b("B");
  ytest::LogRecorder c(nullptr);
  EXPECT_EQ(a.handler_id(), 1u);
  EXPECT_EQ(b.handler_id(), 2u);
  EXPECT_EQ(c.handler_id(), 3u);
}

// Passed as handler data so that several registrations of one function can be told apart. The test
// owns both the tag and the list, and they must outlive the registration.
struct Tagged {
  std::vector<int> *calls;
  int tag;
};

void record_tag(const char *, YLogLevelFlags, const char *, void *data) {
  auto *tagged = static_cast<Tagged *>(data);
  tagged->calls->push_back(tagged->tag);
}

// The first message goes to 3, the newest. With 3 gone the second must reach 1, which proves that
// 2 was really unlinked. After the last removal the default handler takes over again.
TEST(Handlers, RemovingOneLeavesTheOthersInOrder) {
  std::vector<int> calls;
  Tagged t1{&calls, 1}, t2{&calls, 2}, t3{&calls, 3};
  unsigned int id1 = y_log_set_handler("Foo", Y_LOG_LEVEL_INFO, record_tag, &t1);
  unsigned int id2 = y_log_set_handler("Foo", Y_LOG_LEVEL_INFO, record_tag, &t2);
  unsigned int id3 = y_log_set_handler("Foo", Y_LOG_LEVEL_INFO, record_tag, &t3);
  y_log_remove_handler("Foo", id2);
  y_log("Foo", Y_LOG_LEVEL_INFO, "x");
  y_log_remove_handler("Foo", id3);
  y_log("Foo", Y_LOG_LEVEL_INFO, "x");
  y_log_remove_handler("Foo", id1);
  Output out = capture_both([] { y_log("Foo", Y_LOG_LEVEL_INFO, "x"); });
  EXPECT_EQ(calls, (std::vector<int>{3, 1}));
  EXPECT_EQ(out.fd1, "Foo-INFO: x\n");
}

TEST(Handlers, RemovingAnUnknownIdWarns) {
  ytest::LogRecorder library;
  // The data is NULL and record_tag would dereference it, so no info message may be logged to
  // "Foo" in this test.
  unsigned int id = y_log_set_handler("Foo", Y_LOG_LEVEL_INFO, record_tag, nullptr);
  // Three ways to miss: an id that was not given out, a real id under another domain, and a domain
  // without any record. NULL is shown as an empty name in the warning.
  y_log_remove_handler("Foo", id + 7);
  y_log_remove_handler(nullptr, id);
  y_log_remove_handler("Nowhere", id);
  EXPECT_EQ(
      library.messages(),
      (std::vector<std::string>{
          "y_log_remove_handler(): could not find handler with id `" +
              std::to_string(id + 7) + "' for domain \"Foo\"",
          "y_log_remove_handler(): could not find handler with id `" +
              std::to_string(id) + "' for domain \"\"",
          "y_log_remove_handler(): could not find handler with id `" +
              std::to_string(id) + "' for domain \"Nowhere\""}));
  EXPECT_EQ(library.entries()[0].level, Y_LOG_LEVEL_WARNING);
}

TEST(Handlers, ArgumentChecks) {
  {
    // Each block has its own recorder because OneCheckFailed expects a single failure. The result
    // 0 cannot be mistaken for a handler, since ids start at 1.
    ytest::LogRecorder library;
    EXPECT_EQ(y_log_set_handler("Foo", Y_LOG_FLAG_FATAL, record_tag, nullptr), 0u);
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymessages", "y_log_set_handler",
                                      "(log_levels & Y_LOG_LEVEL_MASK) != 0"));
  }
  {
    ytest::LogRecorder library;
    EXPECT_EQ(y_log_set_handler("Foo", Y_LOG_LEVEL_INFO, nullptr, nullptr), 0u);
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymessages", "y_log_set_handler",
                                      "log_func != NULL"));
  }
  {
    ytest::LogRecorder library;
    y_log_remove_handler("Foo", 0);
    EXPECT_TRUE(ytest::OneCheckFailed(library, "ymessages",
                                      "y_log_remove_handler", "handler_id > 0"));
  }
}

TEST(Handlers, FailedCheckGoesToStandardErrorByDefault) {
  Output out = capture_both([] { y_log_remove_handler("Foo", 0); });
  // Only the start and end are compared, because the source line number between them changes with
  // the library. Critical is not in the default fatal mask, so the process goes on.
  EXPECT_TRUE(out.fd2.starts_with("\nYarvo-CRITICAL **: file ymessages: line "));
  EXPECT_TRUE(out.fd2.ends_with(
      " (y_log_remove_handler): assertion `handler_id > 0' failed.\n"));
  EXPECT_EQ(out.fd1, "");
}

// ---- printing ------------------------------------------------------------

std::string printed;
// Serves as both print handlers, so the order of the two calls also shows in the one string.
void collect(const char *text) { printed += text; }

TEST(Printing, WritesToTheStreamsOrTheHandlers) {
  printed.clear();
  Output plain = capture_both([] {
    y_print("out %d", 1);
    y_printerr("err %s", "2");
  });
  EXPECT_EQ(plain.fd1, "out 1");
  EXPECT_EQ(plain.fd2, "err 2");

  // NULL means that no handler was set and the text goes to the stream. The handlers are removed
  // at the end, or later prints would still be collected.
  EXPECT_EQ(y_set_print_handler(collect), nullptr);
  EXPECT_EQ(y_set_printerr_handler(collect), nullptr);
  Output handled = capture_both([] {
    y_print("a%c", 'b');
    y_printerr("|%s", "c");
  });
  EXPECT_EQ(handled.fd1 + handled.fd2, "");
  EXPECT_EQ(printed, "ab|c");
  EXPECT_EQ(y_set_print_handler(nullptr), collect);
  EXPECT_EQ(y_set_printerr_handler(nullptr), collect);
}

TEST(Printing, NullFormatIsRefused) {
  // Being volatile, the pointer has to be read at run time, so the compiler cannot treat the
  // format as a known null.
  const char *volatile no_format = nullptr;
  ytest::LogRecorder library;
  // A missing format on purpose, which the compiler rightly questions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  y_print(no_format);
  y_printerr(no_format);
#pragma GCC diagnostic pop
  ASSERT_EQ(library.entries().size(), 2u);
  EXPECT_TRUE(ytest::is_check_message(library.entries()[0].message, "ymessages",
                                      "y_print", "format != NULL"));
  EXPECT_TRUE(ytest::is_check_message(library.entries()[1].message, "ymessages",
                                      "y_printerr", "format != NULL"));
}

// Must run without ytest::enable_threads() having been called, since the missing thread functions
// are what makes the initialization fail.
TEST(PrintingDeath, MessagesInitNeedsThreadFunctions) {
  EXPECT_DEATH(y_messages_init(),
               ytest::exactly("\nYarvo-ERROR **: The thread system is not yet "
                              "initialized.\naborting...\n"));
}

// ---- threads -------------------------------------------------------------

struct Rendezvous {
  // Set by the handler thread once it is inside the handler.
  std::atomic<bool> inside{false};
  // Set by the main thread to let the handler return.
  std::atomic<bool> release{false};
};

void wait_inside_handler(const char *, YLogLevelFlags, const char *,
                         void *data) {
  auto *r = static_cast<Rendezvous *>(data);
  r->inside = true;
  while (!r->release) sched_yield();
}

// If the nesting count were shared, the warning logged while the other thread sits in its handler
// would be marked as recursed, and with the default masks it would abort the program.
TEST(LoggingThreads, RecursionIsCountedPerThread) {
  ytest::enable_threads();
  Rendezvous r;
  y_log_set_handler("Slow", Y_LOG_LEVEL_MESSAGE, wait_inside_handler, &r);
  ytest::LogRecorder other("Other");
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void *) -> void * {
        y_log("Slow", Y_LOG_LEVEL_MESSAGE, "held");
        return nullptr;
      },
      nullptr);
  while (!r.inside) sched_yield();
  // The other thread is certainly inside its handler here, and stays there until release is set.
  y_log("Other", Y_LOG_LEVEL_WARNING, "meanwhile");
  // Must come before the join, which would otherwise wait for a handler that spins for ever.
  r.release = true;
  pthread_join(thread, nullptr);
  ASSERT_EQ(other.entries().size(), 1u);
  EXPECT_EQ(other.entries()[0].level, Y_LOG_LEVEL_WARNING);
}

}  // namespace
