/*
 * Checks the error query and the stack trace by comparing their exact output, exit status and halt
 * flag. The query runs in a child process fed with scripted input, because one of its answers ends
 * the process; the trace runs in the test process with descriptors 1 and 2 captured. A shell
 * script named gdb stands in for the debugger: its directory becomes the whole PATH, and the files
 * it leaves there show how it was called. YARVO_ON_ERROR_HALT is the shared state: clearing it
 * releases a halted query, and it must read TRUE again afterwards.
 */
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/yarvo.h"
#include "tests/support/ychild.hh"
#include "tests/support/ytest.hh"

namespace {

// The format must hold exactly one %u, matching the cast; text beyond 255 characters would be cut.
std::string with_pid(const char *format, pid_t pid) {
  char text[256];
  std::snprintf(text, sizeof text, format, static_cast<unsigned int>(pid));
  return text;
}

const char kNamedPrompt[] =
    "prog (pid:%u): [E]xit, [H]alt, show [S]tack trace or [P]roceed: ";
const char kPlainPrompt[] = "(process:%u): [E]xit, [H]alt or [P]roceed: ";

// The status a query child ends with when the query returned.
constexpr int kReturned = 42;

// A file that cannot be opened reads as an empty string, so a script that never ran shows up as a
// mismatch in the caller's comparison.
std::string read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A directory of its own holding, optionally, a stand-in debugger named
// "gdb": it records its arguments and the commands it is sent, waits
// delay_seconds, then prints script_output. Removed with its files at the
// end of the test.
class FakeDebuggerDir {
 public:
  explicit FakeDebuggerDir(const std::string *script_output,
                           const char *delay_seconds = "0") {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char path[] = "/tmp/yerror-test-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    dir_ = path;
    if (script_output == nullptr) return;
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // script can read it.
    std::ofstream(dir_ + "/output", std::ios::binary) << *script_output;
    std::ofstream script(dir_ + "/gdb");
    // The script sets its own PATH because the test's PATH holds just this directory, where head,
    // sleep and cat would not be found. head stops after three lines, so the script does not wait
    // for its input to be closed.
    script << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
           << "printf '%s\\n' \"$@\" > '" << dir_ << "/args'\n"
           << "head -n 3 > '" << dir_ << "/commands'\n"
           << "sleep " << delay_seconds << "\n"
           << "cat '" << dir_ << "/output'\n";
    // Closing flushes the script and drops the write handle; Linux can refuse to execute a file
    // that is still open for writing.
    script.close();
    chmod((dir_ + "/gdb").c_str(), 0700);
  }
  ~FakeDebuggerDir() {
    // Some of these files may not exist, for example args when no debugger was started; unlink
    // then just fails. rmdir needs the directory to be empty, so it comes last.
    for (const char *file : {"gdb", "output", "args", "commands"})
      unlink((dir_ + "/" + file).c_str());
    rmdir(dir_.c_str());
  }

  // Makes this directory the whole search path.
  void use_as_search_path() const { setenv("PATH", dir_.c_str(), 1); }
  std::string args() const { return read_file(dir_ + "/args"); }
  std::string commands() const { return read_file(dir_ + "/commands"); }

 private:
  std::string dir_;
};

// Runs wait on this thread and tells whether it slept rather than spun:
// the thread's processor time stays well below the time that passed.
template <typename Wait>
bool waits_without_spinning(Wait wait) {
  // The processor clock counts this thread alone, so work done by a child process or another
  // thread does not add to it. For a wait of 0.5 s the thread may use less than 0.25 s.
  timespec cpu_start, cpu_end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
  const auto wall_start = std::chrono::steady_clock::now();
  wait();
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - wall_start;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
  const double cpu = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
                     static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) /
                         1e9;
  return cpu < wall.count() / 2;
}

// ---- the query -------------------------------------------------------------

struct QueryCase {
  const char *input;
  const char *prg_name;  // passed to the query
  const char *set_prgname;  // set before, or nullptr
  int prompts;             // how many times the prompt is written
  bool named;              // the prompt offers the stack trace
  int exit_code;           // kReturned when the query returns
};

// The prompt count is one plus the number of refused answers: " p\np \nx\np\n" has three refused
// lines, hence 4. A "p" without its newline is not accepted either, so the prompt comes twice.
// Exit code 0 means the query itself ended the process.
const QueryCase kQueries[] = {
    {"p\n", "prog", nullptr, 1, true, kReturned},
    {"P\n", nullptr, nullptr, 1, false, kReturned},
    {"PP\np\n", "prog", nullptr, 2, true, kReturned},
    {" p\np \nx\np\n", "prog", nullptr, 4, true, kReturned},
    // Without a program name there is no stack trace to show.
    {"s\nS\np\n", nullptr, nullptr, 3, false, kReturned},
    {"p\n", nullptr, "prog", 1, true, kReturned},
    {"e\n", "prog", nullptr, 1, true, 0},
    {"x\nE\np\n", nullptr, nullptr, 2, false, 0},
    // End of input counts as proceed, also after a partial answer.
    {"", "prog", nullptr, 1, true, kReturned},
    {"x\n", nullptr, nullptr, 2, false, kReturned},
    {"p", "prog", nullptr, 2, true, kReturned},
    // A long line is one wrong answer, whatever its tail holds.
    {"xxxxxxxe\np\n", "prog", nullptr, 2, true, kReturned},
    {"xxxxxxxxxxxxxxe\n", "prog", nullptr, 2, true,
     kReturned},
};

TEST(ErrorQuery, AnswersFromStandardInput) {
  for (const QueryCase &c : kQueries) {
    SCOPED_TRACE(c.input);
    // A child for each case keeps the exit answer and the program name set here away from the
    // other cases.
    ytest::ChildResult child = ytest::run_in_child(
        [&] {
          if (c.set_prgname != nullptr) y_set_prgname(c.set_prgname);
          y_on_error_query(c.prg_name);
          return kReturned;
        },
        c.input);
    std::string expected;
    // The prompt contains the child's pid, so the expected text can be built only after the child
    // has run.
    for (int i = 0; i < c.prompts; ++i)
      expected += with_pid(c.named ? kNamedPrompt : kPlainPrompt, child.pid);
    EXPECT_EQ(child.out, expected);
    EXPECT_EQ(child.exit_code, c.exit_code);
  }
}

TEST(ErrorQuery, HaltReturnsOnceReleasedAndRearms) {
  ytest::ChildResult child = ytest::run_in_child(
      [] {
        // With the flag already cleared the halt has nothing to wait for; finding it TRUE
        // afterwards shows that the query set it again.
        YARVO_ON_ERROR_HALT = FALSE;
        y_on_error_query("prog");
        return YARVO_ON_ERROR_HALT == TRUE ? kReturned : 1;
      },
      "h\n");
  EXPECT_EQ(child.exit_code, kReturned);
  EXPECT_EQ(child.out, with_pid(kNamedPrompt, child.pid));
}

// The flag is cleared from another thread, as a debugger would clear it.
TEST(ErrorQuery, HaltSleepsUntilReleased) {
  ytest::ChildResult child = ytest::run_in_child(
      [] {
        std::thread releaser([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          // The halted thread may be reading the flag at this moment, so the store has to be
          // atomic.
          std::atomic_ref<int>(YARVO_ON_ERROR_HALT).store(FALSE);
        });
        const bool slept =
            waits_without_spinning([] { y_on_error_query("prog"); });
        // Destroying a thread that is still joinable terminates the program, so the join comes
        // before the return.
        releaser.join();
        return slept && YARVO_ON_ERROR_HALT == TRUE ? kReturned : 1;
      },
      "h\n");
  EXPECT_EQ(child.exit_code, kReturned);
  EXPECT_EQ(child.out, with_pid(kNamedPrompt, child.pid));
}

TEST(ErrorQuery, StackTraceThenAskAgain) {
  const std::string output = "#0  frame ()\n";
  FakeDebuggerDir debugger(&output);
  ytest::ChildResult child = ytest::run_in_child(
      [&] {
        // PATH is changed inside the child, so the test process keeps its own.
        debugger.use_as_search_path();
        y_on_error_query("prog");
        return kReturned;
      },
      "s\np\n");
  EXPECT_EQ(child.exit_code, kReturned);
  EXPECT_EQ(child.out, with_pid(kNamedPrompt, child.pid) + "#0  frame ()\n" +
                           with_pid(kNamedPrompt, child.pid));
}

// ---- the stack trace -------------------------------------------------------

struct Output {
  std::string out;
  std::string err;
};

Output trace(const char *prg_name) {
  ytest::FdCapture out(1);
  ytest::FdCapture err(2);
  y_on_error_stack_trace(prg_name);
  // The captures end in the reverse order of their start, the error stream first.
  std::string e = err.finish();
  return {out.finish(), e};
}

TEST(StackTrace, NullNameDoesNothing) {
  Output output = trace(nullptr);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
  // With WNOHANG, 0 would mean a running child and a positive value one not yet waited for; -1
  // with ECHILD means there is no child at all.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a process was started";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(YARVO_ON_ERROR_HALT, TRUE);
}

TEST(StackTrace, ShowsOnlyFrameLines) {
  const std::string long_frame = "#2  " + std::string(600, 'f') + "\n";
  const std::string script_output =
      "GNU debugger banner\n"
      "(gdb) #0  0x1 in first ()\n"
      "    continued argument text\n"
      "#1  0x2 in second ()\r\n" +
      long_frame +
      "\n"
      "warning: no frame\n"
      "(gdb) #3  cut short";
  FakeDebuggerDir debugger(&script_output);
  debugger.use_as_search_path();

  // The leading dash shows why "--" must come before the name: without it the debugger would take
  // the name for an option.
  Output output = trace("-prog");

  // The "(gdb) " prefix is removed. A carriage return ends a line too, so the newline after frame
  // #1 counts as an empty line and is dropped. The 605-character frame must arrive whole, and the
  // last one without a newline gains none.
  EXPECT_EQ(output.out,
            "#0  0x1 in first ()\n#1  0x2 in second ()\r" + long_frame +
                "#3  cut short");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(debugger.args(), with_pid("--\n-prog\n%u\n", getpid()));
  EXPECT_EQ(debugger.commands(), "backtrace\np x = 0\nquit\n");
  EXPECT_EQ(YARVO_ON_ERROR_HALT, TRUE);
}

TEST(StackTrace, SleepsWhileTheDebuggerRuns) {
  const std::string script_output = "#0  late frame ()\n";
  FakeDebuggerDir debugger(&script_output, "0.5");
  debugger.use_as_search_path();
  Output output;
  EXPECT_TRUE(waits_without_spinning([&] { output = trace("prog"); }));
  EXPECT_EQ(output.out, script_output);
  EXPECT_EQ(YARVO_ON_ERROR_HALT, TRUE);
}

TEST(StackTrace, MissingDebuggerIsReported) {
  // Passing no output leaves the directory empty, so the search for gdb fails with ENOENT, whose
  // message is expected below.
  FakeDebuggerDir empty(nullptr);
  empty.use_as_search_path();
  Output output = trace("prog");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "exec failed: No such file or directory\n");
}

bool on_search_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

TEST(StackTrace, RealDebuggerShowsFramesOfThisProcess) {
  if (!on_search_path("gdb")) GTEST_SKIP() << "gdb is not installed";
  char self[PATH_MAX];
  // readlink adds no terminator; one byte is held back so that it can be written at the returned
  // length.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';

  Output output = trace(self);

  if (output.out.empty())
    GTEST_SKIP() << "gdb showed no frames: it cannot attach here (ptrace "
                    "restricted?)";
  std::istringstream lines(output.out);
  std::string line;
  while (std::getline(lines, line)) EXPECT_EQ(line[0], '#') << line;
  // The traced process is inside this very call, so its name must be among the frames.
  EXPECT_NE(output.out.find("y_on_error_stack_trace"), std::string::npos)
      << output.out;
}

}  // namespace
