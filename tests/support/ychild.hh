// Test support: running a piece of a test in a child process, for values
// that a process computes once and for code that reads standard input or
// ends the process.
#ifndef YARVO_TESTS_SUPPORT_YCHILD_HH
#define YARVO_TESTS_SUPPORT_YCHILD_HH

#include <functional>
#include <string>

namespace ytest {

struct ChildResult {
  int pid;          // the child's process id
  int exit_code;    // the child's exit status, or -1 if a signal ended it
  std::string out;  // every byte written to its standard output
};

// Runs body in a forked child whose standard input holds stdin_text (then
// end of input) and whose standard output is collected; body's result is
// the child's exit status. Returns once the child and every process that
// shares its standard output have finished writing.
ChildResult run_in_child(const std::function<int()> &body,
                         const std::string &stdin_text = "");

}  // namespace ytest

#endif  // YARVO_TESTS_SUPPORT_YCHILD_HH
