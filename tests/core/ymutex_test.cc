/*
 * Exercises the thread hook table, static mutexes and static private records, first with thread
 * support off and then with real pthreads. The tests write to process-wide state: the function
 * table, the initialized flag, the notes vector and the numbering of record indexes. Several
 * expect exact starting values, such as a first index of 1 or an empty notes vector, so they hold
 * only in a process where no earlier test has touched that state. Threaded cases call
 * ytest::enable_threads() before they start a thread, and join their threads before comparing
 * results.
 */
#include <pthread.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "core/yarvo.h"
#include "tests/support/ytest.hh"

namespace {

TEST(ThreadHooks, DefaultsBeforeThreadSupport) {
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, FALSE);
  EXPECT_EQ(Y_THREAD_USE_DEFAULT_IMPL, TRUE);
  const YThreadFunctions &table = Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
  // Three entries are filled from the start, while the lock, unlock, get and set entries stay null
  // until thread support fills them, so nothing may call through those four before then.
  EXPECT_NE(table.mutex_new, nullptr);
  EXPECT_NE(table.reserved_5, nullptr);
  EXPECT_NE(table.private_new, nullptr);
  EXPECT_EQ(table.mutex_lock, nullptr);
  EXPECT_EQ(table.mutex_unlock, nullptr);
  EXPECT_EQ(table.private_get, nullptr);
  EXPECT_EQ(table.private_set, nullptr);

  // With the flag still FALSE the lookup returns null and leaves the record null: no mutex is
  // created before thread support is on.
  YStaticMutex mutex = Y_STATIC_MUTEX_INIT;
  EXPECT_EQ(y_static_mutex_get_mutex_impl(&mutex.mutex), nullptr);
  EXPECT_EQ(mutex.mutex, nullptr);
}

TEST(ThreadHooksDeath, InitWithDefaultTableAborts) {
  const std::string expected =
      "\nYarvo-ERROR **: The thread system is not yet initialized.\n"
      "aborting...\n";
  // EXPECT_DEATH runs its statement in a child process, so the abort does not end the test program
  // and each call starts from the same default table.
  EXPECT_DEATH(y_mutex_init(), ytest::exactly(expected));
  EXPECT_DEATH(Y_THREAD_FUNCTIONS_FOR_YARVO_USE.reserved_5(),
               ytest::exactly(expected));
  EXPECT_DEATH(Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_new(nullptr),
               ytest::exactly(expected));
}

// A thread library that fills the table and sets the flag but forgets
// y_mutex_init().
void no_op_lock(YMutex) {}
void *no_value(YPrivate) { return nullptr; }
void no_op_set(YPrivate, void *) {}

TEST(ThreadHooksDeath, StaticMutexBeforeInitIsAnInternalError) {
  // The table and the flag are changed inside the death statement so that the changes stay in the
  // child process; made outside, they would reach later tests. The pattern accepts any line
  // number, so edits to the library source do not break it.
  EXPECT_DEATH(
      {
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_lock = no_op_lock;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_unlock = no_op_lock;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_get = no_value;
        Y_THREAD_FUNCTIONS_FOR_YARVO_USE.private_set = no_op_set;
        Y_THREADS_GOT_INITIALIZED = TRUE;
        YStaticMutex mutex = Y_STATIC_MUTEX_INIT;
        y_static_mutex_get_mutex_impl(&mutex.mutex);
      },
      "^\nYarvo-ERROR \\*\\*: file ymutex: line [0-9]+ "
      "\\(y_static_mutex_get_mutex_impl\\): assertion failed: "
      "\\(y_mutex_protect_static_mutex_allocation\\)\naborting...\n$");
}

std::atomic<int> mutexes_created{0};
// Must be set before counting_mutex_new() goes into the table, because that function calls through
// this pointer without a null check.
YMutex (*real_mutex_new)(void) = nullptr;
YMutex counting_mutex_new() {
  ++mutexes_created;
  return real_mutex_new();
}

TEST(ThreadHooks, StaticMutexIsCreatedOnceWhenThreadsAreOn) {
  ytest::enable_threads();
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, TRUE);
  EXPECT_EQ(Y_THREAD_USE_DEFAULT_IMPL, TRUE);
  real_mutex_new = Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new;
  // The swap comes after enable_threads(), so whatever that creates is not counted, and before any
  // thread starts, so no thread reads the table while it changes.
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new = counting_mutex_new;

  // Static storage lets the lambda below use the mutex without capturing it; a lambda with
  // captures would not convert to the function pointer that pthread_create() takes.
  static YStaticMutex shared = Y_STATIC_MUTEX_INIT;
  std::vector<pthread_t> threads(8);
  static std::atomic<YMutex> seen[8];
  for (size_t i = 0; i < threads.size(); ++i) {
    pthread_create(
        &threads[i], nullptr,
        [](void *slot) -> void * {
          static_cast<std::atomic<YMutex> *>(slot)->store(
              y_static_mutex_get_mutex_impl(&shared.mutex));
          return nullptr;
        },
        &seen[i]);
  }
  for (pthread_t t : threads) pthread_join(t, nullptr);
  EXPECT_EQ(mutexes_created.load(), 1);
  for (auto &handle : seen) EXPECT_EQ(handle.load(), shared.mutex);
  // One more lookup after the race must return the existing handle and leave the count at 1.
  EXPECT_EQ(y_static_mutex_get_mutex_impl(&shared.mutex), shared.mutex);
  EXPECT_EQ(mutexes_created.load(), 1);
  Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new = real_mutex_new;
}

TEST(ThreadHooks, ThreadSupportInitIsIdempotent) {
  ytest::enable_threads();
  // This has to be a copy: a reference would compare the table entry with itself and match
  // whatever the second call did.
  YThreadFunctions before = Y_THREAD_FUNCTIONS_FOR_YARVO_USE;
  ytest::enable_threads();
  EXPECT_EQ(before.mutex_new, Y_THREAD_FUNCTIONS_FOR_YARVO_USE.mutex_new);
  EXPECT_EQ(Y_THREADS_GOT_INITIALIZED, TRUE);
}

// ---- static private data -------------------------------------------------

// Runs body in a new thread and waits for it.
template <typename Body>
void in_thread(Body body) {
  pthread_t thread;
  // The thread gets the address of the by-value parameter, which stays alive because the join
  // below comes before the return. The join also makes the thread's writes visible to the caller,
  // so captured locals need no atomics.
  pthread_create(
      &thread, nullptr,
      [](void *arg) -> void * {
        (*static_cast<Body *>(arg))();
        return nullptr;
      },
      &body);
  pthread_join(thread, nullptr);
}

// Notifications record "name:data" with the record's value at call time.
std::vector<std::string> notes;
YStaticPrivate noted = Y_STATIC_PRIVATE_INIT;

// A notify receives only the old data, so the record is read through the global noted. The text
// shows which value was stored at that moment: replacing "first" by "second" gives "first while
// second", while a notify run before the store would give "first while first".
void note(void *data) {
  const char *now = static_cast<const char *>(y_static_private_get(&noted));
  notes.push_back(std::string(static_cast<const char *>(data)) + " while " +
                  (now != nullptr ? now : "null"));
}

TEST(StaticPrivate, UnsetRecordReadsNullAndGetsNoIndex) {
  static YStaticPrivate other = Y_STATIC_PRIVATE_INIT;
  static YStaticPrivate never = Y_STATIC_PRIVATE_INIT;
  EXPECT_EQ(y_static_private_get(&never), nullptr);
  int value = 0;
  y_static_private_set(&other, &value, nullptr);
  // Reading does not hand out an index, setting does: never keeps 0, which means none yet,
  // although other has received 1 in between.
  EXPECT_EQ(y_static_private_get(&never), nullptr);
  EXPECT_EQ(never.index, 0u);
  EXPECT_EQ(other.index, 1u);
  EXPECT_EQ(y_static_private_get(&other), &value);
}

TEST(StaticPrivate, ReplacingCallsTheOldNotifyAfterStoringTheNew) {
  char first[] = "first", second[] = "second";
  y_static_private_set(&noted, first, note);
  EXPECT_TRUE(notes.empty());
  y_static_private_set(&noted, second, note);
  EXPECT_EQ(notes, std::vector<std::string>{"first while second"});
  // The same data again: its notify runs while it stays stored.
  y_static_private_set(&noted, second, note);
  EXPECT_EQ(notes[1], "second while second");
  EXPECT_EQ(y_static_private_get(&noted), second);
  // Without a notify nothing is called.
  y_static_private_set(&noted, first, nullptr);
  // The set just before replaced a value that still had note, which adds the third entry, "second
  // while first". The value replaced here was stored without a notify, so the count ends at 3.
  y_static_private_set(&noted, second, nullptr);
  EXPECT_EQ(notes.size(), 3u);
}

TEST(StaticPrivateThreads, ValuesArePerThread) {
  ytest::enable_threads();
  static YStaticPrivate record = Y_STATIC_PRIVATE_INIT;
  int mine = 1;
  y_static_private_set(&record, &mine, nullptr);
  // Starts as non-null, so a null afterwards proves that the other thread really read the record
  // and found no value.
  void *seen = &mine;
  int theirs = 2;
  void *seen_after = nullptr;
  in_thread([&] {
    seen = y_static_private_get(&record);
    y_static_private_set(&record, &theirs, nullptr);
    seen_after = y_static_private_get(&record);
  });
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(seen_after, &theirs);
  EXPECT_EQ(y_static_private_get(&record), &mine);
}

TEST(StaticPrivateThreads, ArrayGrowsToTheIndexWithNullBetween) {
  ytest::enable_threads();
  static YStaticPrivate records[5] = {};
  int values[5] = {};
  // Another thread gives the records indexes 1 to 5.
  in_thread([&] {
    for (int i = 0; i < 5; ++i)
      y_static_private_set(&records[i], &values[i], nullptr);
  });
  EXPECT_EQ(records[4].index, 5u);
  // This thread sets only indexes 1 and 2 at first, so reading index 5 must give null. Setting 5
  // must then keep the two earlier values and leave 3 and 4 null.
  y_static_private_set(&records[0], &values[0], nullptr);
  y_static_private_set(&records[1], &values[1], nullptr);
  EXPECT_EQ(y_static_private_get(&records[4]), nullptr);
  y_static_private_set(&records[4], &values[4], nullptr);
  EXPECT_EQ(y_static_private_get(&records[0]), &values[0]);
  EXPECT_EQ(y_static_private_get(&records[1]), &values[1]);
  EXPECT_EQ(y_static_private_get(&records[2]), nullptr);
  EXPECT_EQ(y_static_private_get(&records[3]), nullptr);
  EXPECT_EQ(y_static_private_get(&records[4]), &values[4]);
}

TEST(StaticPrivateThreads, FirstUsesAtOnceGetDistinctIndexes) {
  ytest::enable_threads();
  constexpr int kThreads = 8;
  static YStaticPrivate own[kThreads] = {};
  static YStaticPrivate shared = Y_STATIC_PRIVATE_INIT;
  static pthread_barrier_t start;
  pthread_barrier_init(&start, nullptr, kThreads);
  static void *read_back[kThreads];
  std::vector<pthread_t> threads(kThreads);
  for (long i = 0; i < kThreads; ++i)
    pthread_create(
        &threads[i], nullptr,
        [](void *arg) -> void * {
          // The thread number travels in the pointer itself, so no argument storage has to outlive
          // the loop, and the same pointer serves as the value to store.
          const long i = reinterpret_cast<long>(arg);
          // The barrier lets the eight threads go together, so that their first sets, which hand
          // out indexes, overlap.
          pthread_barrier_wait(&start);
          y_static_private_set(&own[i], arg, nullptr);
          y_static_private_set(&shared, arg, nullptr);
          read_back[i] = y_static_private_get(&shared);
          return nullptr;
        },
        reinterpret_cast<void *>(i));
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  pthread_barrier_destroy(&start);

  // Eight own records and the shared one make nine. A set of size 9 with lowest index 1 and
  // highest 9 leaves no room for a duplicate or a gap.
  std::set<unsigned int> indexes{shared.index};
  for (const YStaticPrivate &record : own) indexes.insert(record.index);
  EXPECT_EQ(indexes.size(), static_cast<size_t>(kThreads + 1));
  EXPECT_EQ(*indexes.begin(), 1u);
  EXPECT_EQ(*indexes.rbegin(), static_cast<unsigned int>(kThreads + 1));
  for (long i = 0; i < kThreads; ++i)
    EXPECT_EQ(read_back[i], reinterpret_cast<void *>(i));
}

TEST(StaticPrivateThreads, ValueSetBeforeThreadSupportStaysWithThisThread) {
  static YStaticPrivate record = Y_STATIC_PRIVATE_INIT;
  int value = 0;
  // Set while thread support is still off, so turning it on has to carry the value over to the
  // calling thread and to no other.
  y_static_private_set(&record, &value, nullptr);
  ytest::enable_threads();
  EXPECT_EQ(y_static_private_get(&record), &value);
  void *elsewhere = &value;
  in_thread([&] { elsewhere = y_static_private_get(&record); });
  EXPECT_EQ(elsewhere, nullptr);
}

TEST(StaticPrivateThreads, ThreadEndRunsTheNotifiesInIndexOrder) {
  ytest::enable_threads();
  static YStaticPrivate records[4] = {};
  static char names[4][4] = {"a", "b", "c", "d"};
  // The notes end in "while null" because this thread never sets noted, which is what note()
  // reads.
  in_thread([] {
    // Set out of index order; record 2 has no notify.
    y_static_private_set(&records[0], names[0], nullptr);
    y_static_private_set(&records[3], names[3], note);
    y_static_private_set(&records[1], names[1], note);
    y_static_private_set(&records[2], names[2], nullptr);
    // Record 0 keeps index 1 from its first set and gets its notify only now, so "a" is reported
    // first although its notify came last. The value it replaces had no notify, so this call adds
    // no note.
    y_static_private_set(&records[0], names[0], note);
  });
  // Index order is the order of first use: a, d, b, c.
  EXPECT_EQ(notes, (std::vector<std::string>{"a while null", "d while null",
                                             "b while null"}));
  // The main thread's values are untouched and its own end runs nothing.
  EXPECT_EQ(y_static_private_get(&records[0]), nullptr);
}

}  // namespace
