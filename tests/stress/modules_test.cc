// Modules opened, searched and closed from eight threads at once. Each
// thread keeps a few openings of the shared plug-ins alive across its
// rounds, so counts rise and fall under one another, and fails in ways of
// its own in between: every thread must see exactly its own error texts.
#include <dlfcn.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "module/ymodule.h"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

using ytest::kStressThreads;

std::string plugin_path(const std::string &name) {
  return std::string(YTEST_PLUGIN_DIR) + "/" + name + ".dll";
}

// The same file under a second name, which the loader opens as the same
// library.
std::string other_name(const std::string &name) {
  // The added "/./" changes the text of the path but not the file it resolves to, so a lookup by
  // name alone would not match it with plugin_path.
  return std::string(YTEST_PLUGIN_DIR) + "/./" + name + ".dll";
}

bool is_loaded(const std::string &path) {
  // RTLD_NOLOAD yields a handle only if the library is already resident and never loads it. Such a
  // handle still counts as a reference, so it is closed at once; otherwise the probe itself would
  // keep the library loaded.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Meant for names that cannot be opened, since a handle would be dropped. The text is copied
// because a later loader call may overwrite it.
std::string loader_open_failure(const std::string &name) {
  dlopen(name.c_str(), RTLD_NOW);
  const char *text = dlerror();
  return text != nullptr ? text : "";
}

bool ends_with(const std::string &text, const std::string &end) {
  // The size test comes first, because the unsigned subtraction would wrap for a text shorter than
  // the ending.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string error_text() {
  const char *error = y_module_error();
  return error != nullptr ? error : "(no error)";
}

TEST(ModuleStress, ThreadsOpenAndCloseSharedModulesWithTheirOwnErrors) {
  ytest::enable_threads();
  constexpr int kRounds = 400;
  constexpr size_t kKeptOpen = 3;
  const std::string libraries[] = {"plain", "counting"};
  std::vector<std::string> absent(kStressThreads);
  std::vector<std::string> absent_failure(kStressThreads);
  for (int t = 0; t < kStressThreads; ++t) {
    absent[t] = plugin_path("absent-" + std::to_string(t));
    // Recorded before the threads start. Each path carries its thread's number, so an error text
    // leaking from another thread would not match.
    absent_failure[t] = loader_open_failure(absent[t]);
  }
  // While one thread's check refuses this plug-in, another thread opening
  // it must wait for the refusal, not take the record.
  const std::string refusing = plugin_path("refusing");

  std::vector<std::vector<std::string>> wrong(kStressThreads);
  ytest::run_together(kStressThreads, [&](int t) {
    std::mt19937 random = ytest::thread_random(14010, t);
    std::vector<std::string> &problems = wrong[t];
    // The condition is evaluated before the call, so the text appended is the error left by the
    // failed step.
    const auto expect = [&](bool ok, const std::string &what) {
      if (!ok) problems.push_back(what + ": " + error_text());
    };
    std::deque<YModule *> open;
    for (int round = 0; round < kRounds; ++round) {
      switch (random() % 7) {
        case 0:
        case 1: {
          const std::string &library = libraries[random() % 2];
          const std::string name =
              random() % 2 == 0 ? plugin_path(library) : other_name(library);
          YModule *module = y_module_open(name.c_str(), 0);
          // A successful open must also clear any error left by this thread's earlier rounds.
          expect(module != nullptr && y_module_error() == nullptr,
                 "open " + name);
          if (module != nullptr) open.push_back(module);
          break;
        }
        case 2:
          expect(y_module_open(absent[t].c_str(), 0) == nullptr &&
                     error_text() == absent_failure[t],
                 "open of a missing file");
          break;
        case 3:
          expect(y_module_open(refusing.c_str(), 0) == nullptr &&
                     error_text() ==
                         "YModule initialization check failed: version mismatch",
                 "open of a refusing plug-in");
          break;
        case 4: {
          // A null name asks for the program itself. This handle never enters the deque, so the
          // closing loop does not touch it.
          YModule *main_program = y_module_open(nullptr, 0);
          void *symbol = nullptr;
          expect(main_program != nullptr &&
                     y_module_symbol(main_program, "y_module_open", &symbol) &&
                     symbol == reinterpret_cast<void *>(y_module_open),
                 "the main program");
          break;
        }
        case 5:
          if (!open.empty()) {
            YModule *module = open[random() % open.size()];
            void *symbol = nullptr;
            // Only the start and end of the message are compared; what the loader puts between
            // them is left open.
            expect(!y_module_symbol(module, "absent_symbol", &symbol) &&
                       symbol == nullptr &&
                       error_text().rfind("`absent_symbol': ", 0) == 0 &&
                       ends_with(error_text(), "undefined symbol: absent_symbol"),
                   "missing symbol");
            // A successful call must wipe the error that the failed lookup just left.
            expect(y_module_supported() && y_module_error() == nullptr,
                   "error cleared");
          }
          break;
        default:
          break;
      }
      // A round adds at most one opening, so four is the peak: in round 5 the oldest of four is
      // closed, in round 7 all four are.
      while (open.size() > kKeptOpen || (round % 7 == 0 && !open.empty())) {
        expect(y_module_close(open.front()) && y_module_error() == nullptr,
               "close");
        open.pop_front();
      }
    }
    // Covers round counts whose last round does not drain. With 400, round 399 is 7 × 57 and has
    // already emptied the deque.
    for (YModule *module : open)
      expect(y_module_close(module) && y_module_error() == nullptr, "close");
  });
  for (int t = 0; t < kStressThreads; ++t)
    EXPECT_EQ(wrong[t], std::vector<std::string>{}) << "thread " << t;
  // Every successful open was paired with one close, under either name, so a library still
  // resident here means a lost count.
  for (const std::string &library : libraries)
    EXPECT_FALSE(is_loaded(plugin_path(library))) << library;
}

}  // namespace
