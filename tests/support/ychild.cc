/*
 * Feeds a forked child its input through one pipe and collects its output through another. The
 * parent reads to end of file before it reaps the child, so a child with much output cannot stall
 * on a full pipe.
 */
#include "tests/support/ychild.hh"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ytest {

namespace {

void make_pipe(int fds[2]) {
  if (pipe(fds) != 0) std::abort();
}

}  // namespace

ChildResult run_in_child(const std::function<int()> &body,
                         const std::string &stdin_text) {
  int input[2];
  int output[2];
  make_pipe(input);
  make_pipe(output);
  // Small texts fit the pipe, so the whole input is there before the child
  // starts reading.
  if (write(input[1], stdin_text.data(), stdin_text.size()) !=
      static_cast<ssize_t>(stdin_text.size()))
    std::abort();
  // Closed before the fork, so the child inherits no write end and its reads reach end of input.
  close(input[1]);
  // Otherwise the child would inherit unwritten stdio buffers and print them again.
  std::fflush(nullptr);

  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    close(input[0]);
    close(output[0]);
    close(output[1]);
    int code = body();
    std::fflush(stdout);
    _exit(code);
  }
  close(input[0]);
  // While the parent held this end, its read loop would never see end of file.
  close(output[1]);

  ChildResult result{static_cast<int>(child), -1, ""};
  char buffer[4096];
  ssize_t n;
  while ((n = read(output[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace ytest
