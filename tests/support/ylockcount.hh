// Test support: thread support whose lock operations count, per thread, the
// library locks held, so that a callback can check that it runs with none.
#ifndef YARVO_TESTS_SUPPORT_YLOCKCOUNT_HH
#define YARVO_TESTS_SUPPORT_YLOCKCOUNT_HH

namespace ytest {

// Turns thread support on with counting lock operations (idempotent).
void enable_threads_counting_locks();

// The library locks that the calling thread holds now.
int locks_held();

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YLOCKCOUNT_HH
