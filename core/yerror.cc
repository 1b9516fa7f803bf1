// The interactive fatal-error query and the stack trace through a debugger
// run on this process. Keeps only the exported halt flag and, in the
// debugger runner's own process, its child-exit flag; takes no lock.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/yarvo.h"

namespace {

constexpr char kQueryExit[] = "[E]xit, [H]alt";
constexpr char kQueryStack[] = ", show [S]tack trace";
constexpr char kQueryProceed[] = " or [P]roceed";

constexpr char kDebuggerCommands[] = "backtrace\np x = 0\nquit\n";
constexpr int kDebuggerWaitMs = 1000;
constexpr size_t kLineBufferSize = 256;
// How long a wait sleeps between two looks at what it waits for: short
// next to a person at a debugger, long next to the look itself.
constexpr long kWaitStepNs = 10'000'000;

// Set by the runner's child-exit handler once the debugger has ended.
volatile std::sig_atomic_t debugger_finished = 0;

// The flag is changed from outside the program (a debugger), so every read
// goes to memory.
bool halted() {
  return std::atomic_ref<int>(YARVO_ON_ERROR_HALT)
             .load(std::memory_order_acquire) != 0;
}

void rearm_halt() {
  std::atomic_ref<int>(YARVO_ON_ERROR_HALT)
      .store(TRUE, std::memory_order_release);
}

// Nothing signals a change of the flag (a debugger writes it straight into
// memory), so the waits look at it again after a short sleep.
void pause_briefly() {
  const timespec step = {0, kWaitStepNs};
  nanosleep(&step, nullptr);
}

void wait_while_halted() {
  while (halted()) pause_briefly();
  rearm_halt();
}

// ---- the query ---------------------------------------------------------

void write_prompt(const char *prg_name) {
  const auto pid = static_cast<unsigned int>(getpid());
  if (prg_name != nullptr)
    std::fprintf(stdout, "%s (pid:%u): %s%s%s: ", prg_name, pid, kQueryExit,
                 kQueryStack, kQueryProceed);
  else
    std::fprintf(stdout, "(process:%u): %s%s: ", pid, kQueryExit,
                 kQueryProceed);
  std::fflush(stdout);
}

// Drops what is left of a line longer than the answer buffer, so that its
// tail is not taken for an answer of its own.
void skip_rest_of_line() {
  int c;
  do c = std::fgetc(stdin);
  while (c != '\n' && c != EOF);
}

// ---- the debugger runner -----------------------------------------------

void note_debugger_finished(int) { debugger_finished = 1; }

void install_child_exit_handler() {
  debugger_finished = 0;
  struct sigaction action = {};
  action.sa_handler = note_debugger_finished;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
  // A debugger that is gone must not end the runner through a write.
  std::signal(SIGPIPE, SIG_IGN);
}

// Runs in the debugger's process: commands from to_debugger, output and
// errors into from_debugger. A failed start is reported on the runner's
// standard error, which the debugger does not inherit.
[[noreturn]] void exec_debugger(char *const argv[], const int to_debugger[2],
                                const int from_debugger[2]) {
  const int runner_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  dup2(to_debugger[0], 0);
  dup2(from_debugger[1], 1);
  dup2(from_debugger[1], 2);
  // Ends that landed on 0 to 2 (standard streams closed) are now in use.
  for (int fd : {to_debugger[0], to_debugger[1], from_debugger[0],
                 from_debugger[1]})
    if (fd > 2) close(fd);
  std::signal(SIGPIPE, SIG_DFL);
  execvp(argv[0], argv);
  if (runner_stderr >= 0) dup2(runner_stderr, 2);
  std::perror("exec failed");
  _exit(0);
}

void write_all(int fd, const char *text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Shows the lines of the debugger's output that begin with "#" (its stack
// frames), each with its line end; other bytes are dropped. A line longer
// than the buffer is written in pieces.
class FrameFilter {
 public:
  void add(char c) {
    if (!in_line_) {
      if (c != '#') return;
      in_line_ = true;
    }
    line_[length_++] = c;
    if (c == '\n' || c == '\r') {
      flush();
      in_line_ = false;
    } else if (length_ == kLineBufferSize - 1) {
      flush();
    }
  }
  // Shows a line cut short by the end of the output.
  void finish() {
    if (length_ > 0) flush();
  }

 private:
  void flush() {
    line_[length_] = '\0';
    std::fprintf(stdout, "%s", line_);
    std::fflush(stdout);
    length_ = 0;
  }

  char line_[kLineBufferSize];
  size_t length_ = 0;
  bool in_line_ = false;
};

// Reads the debugger's output until it ends: end of file, a failed wait, or
// a quiet second after the debugger has exited.
void show_frames(int from_debugger) {
  FrameFilter filter;
  for (;;) {
    pollfd ready = {from_debugger, POLLIN, 0};
    int count = poll(&ready, 1, kDebuggerWaitMs);
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 0) {
      if (debugger_finished) break;
      continue;
    }
    char c;
    ssize_t got = read(from_debugger, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filter.add(c);
  }
  filter.finish();
}

[[noreturn]] void run_debugger(char *const argv[]) {
  install_child_exit_handler();
  int to_debugger[2];
  int from_debugger[2];
  if (pipe(to_debugger) != 0) {
    std::perror("unable to open pipe");
    _exit(0);
  }
  if (pipe(from_debugger) != 0) {
    std::perror("unable to open pipe");
    _exit(0);
  }
  pid_t debugger = fork();
  if (debugger == 0) exec_debugger(argv, to_debugger, from_debugger);
  if (debugger < 0) {
    std::perror("unable to fork");
    _exit(0);
  }
  close(to_debugger[0]);
  close(from_debugger[1]);
  write_all(to_debugger[1], kDebuggerCommands, sizeof kDebuggerCommands - 1);
  close(to_debugger[1]);
  show_frames(from_debugger[0]);
  close(from_debugger[0]);
  _exit(0);
}

bool runner_ended(pid_t runner) {
  pid_t ended = waitpid(runner, nullptr, WNOHANG);
  return ended == runner || (ended < 0 && errno == ECHILD);
}

// Waits until the runner has ended (the trace is complete) or someone
// clears the halt flag, then sets the flag back.
void wait_for_runner(pid_t runner) {
  while (halted() && !runner_ended(runner)) pause_briefly();
  rearm_halt();
}

}  // namespace

// ---- public interface --------------------------------------------------

extern "C" {

int YARVO_ON_ERROR_HALT = TRUE;

void y_on_error_query(const char *prg_name) {
  if (prg_name == nullptr) prg_name = y_get_prgname();
  for (;;) {
    write_prompt(prg_name);
    char answer[8] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return;
    const void *line_end = std::memchr(answer, '\n', sizeof answer - 1);
    if (line_end == nullptr) {
      skip_rest_of_line();
      continue;
    }
    if (line_end != answer + 1) continue;
    switch (answer[0]) {
      case 'E': case 'e':
        _exit(0);
      case 'P': case 'p':
        return;
      case 'S': case 's':
        if (prg_name != nullptr) y_on_error_stack_trace(prg_name);
        break;
      case 'H': case 'h':
        wait_while_halted();
        return;
      default:
        break;
    }
  }
}

void y_on_error_stack_trace(const char *prg_name) {
  if (prg_name == nullptr) return;

  char pid_text[16];
  std::snprintf(pid_text, sizeof pid_text, "%u",
                static_cast<unsigned int>(getpid()));
  // "--" keeps a program name that begins with "-" from being read as an
  // option of the debugger.
  char *argv[] = {const_cast<char *>("gdb"), const_cast<char *>("--"),
                  const_cast<char *>(prg_name), pid_text, nullptr};

  // Where only ancestors may trace a process, let this process's own
  // descendants (the debugger) attach; elsewhere this does nothing.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(getpid()), 0, 0, 0);
  // The runner writes through copies of the standard streams: buffered
  // output must not reach the terminal twice.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t runner = fork();
  if (runner < 0) {
    std::perror("unable to fork gdb");
    return;
  }
  if (runner == 0) run_debugger(argv);
  wait_for_runner(runner);
}

}  // extern "C"
