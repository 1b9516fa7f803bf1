#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "module/ymodule.h"
#include "tests/module/plugins/check_hook.h"
#include "tests/support/ystress.hh"
#include "tests/support/ytest.hh"

namespace {

// The plug-ins of tests/module/plugins, built beside the tests.
std::string plugin_path(const char *name) {
  return std::string(YTEST_PLUGIN_DIR) + "/" + name + ".dll";
}

// The same file under a second name.
std::string other_name(const char *name) {
  // The extra "/./" makes a different string for the same file. A search by name misses it, so the
  // library has to recognise the handle, which dlopen returns unchanged for a file already loaded.
  return std::string(YTEST_PLUGIN_DIR) + "/./" + name + ".dll";
}

// Whether the system loader holds the file (a no-load open takes a
// reference, which is given back at once).
bool is_loaded(const std::string &path) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Copies the text, so that later library calls cannot change it under the test, and turns null
// into a printable marker.
std::string error_text() {
  const char *error = y_module_error();
  return error != nullptr ? error : "(no error)";
}

// The loader's own texts for the same failures, to compare with.
std::string loader_open_failure(const std::string &name) {
  // The text is read straight after the failure, since a later loader call could replace it.
  // Asking the loader keeps its wording out of the tests.
  void *handle = dlopen(name.c_str(), RTLD_NOW);
  EXPECT_EQ(handle, nullptr) << name;
  const char *text = dlerror();
  return text != nullptr ? text : "";
}

std::string loader_symbol_failure(YModule *module, const std::string &name) {
  // Clears an older error first. A null result from dlsym can be a valid value, so the text read
  // afterwards is what tells a failure.
  dlerror();
  dlsym(module->os_handle, name.c_str());
  const char *text = dlerror();
  EXPECT_NE(text, nullptr) << name;
  return text != nullptr ? text : "";
}

// Stores func where the counting plug-in's unload hook calls it.
void set_on_unload(YModule *module, YModuleUnloadFunc func) {
  // The symbol is a variable, so the address found is that of the function pointer itself and is
  // written through. A failed ASSERT leaves this helper but not the test that called it.
  void *slot = nullptr;
  ASSERT_TRUE(y_module_symbol(module, "counting_on_unload", &slot));
  *static_cast<YModuleUnloadFunc *>(slot) = func;
}

// ---- opening and closing -------------------------------------------------

TEST(ModuleOpen, SameNameTwiceSharesOneRecordUntilTheLastClose) {
  const std::string path = plugin_path("plain");
  YModule *module = y_module_open(path.c_str(), Y_MODULE_RESOLVE_LAZILY);
  ASSERT_NE(module, nullptr);
  // A plug-in without the optional entry points opens without an error.
  EXPECT_EQ(y_module_error(), nullptr);
  EXPECT_EQ(module->unload_hook, nullptr);
  EXPECT_EQ(module->resident, 0u);
  EXPECT_STREQ(y_module_name(module), path.c_str());

  // Opening by the same name adds a reference to the existing record, whatever flags are given.
  EXPECT_EQ(y_module_open(path.c_str(), 0), module);
  EXPECT_EQ(module->ref_count, 2u);
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(module->ref_count, 1u);
  EXPECT_TRUE(is_loaded(path));
  // This close frees the record, so nothing reads its fields afterwards; the loader is asked
  // instead.
  EXPECT_TRUE(y_module_close(module));
  EXPECT_FALSE(is_loaded(path));
}

TEST(ModuleOpen, TwoNamesForOneLibraryShareOneRecord) {
  const std::string path = plugin_path("plain");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(y_module_open(other_name("plain").c_str(), 0), module);
  EXPECT_EQ(y_module_error(), nullptr);
  EXPECT_EQ(module->ref_count, 2u);
  // The record keeps the name it was first opened with.
  EXPECT_STREQ(y_module_name(module), path.c_str());
  EXPECT_TRUE(y_module_close(module));
  EXPECT_TRUE(y_module_close(module));
  // The second load was given back at once, so nothing holds it now.
  EXPECT_FALSE(is_loaded(path));
}

TEST(ModuleOpen, ListsModulesNewestFirstWithoutTheMainProgram) {
  YModule *plain = y_module_open(plugin_path("plain").c_str(), 0);
  YModule *counting = y_module_open(plugin_path("counting").c_str(), 0);
  // Left open on purpose for the rest of the process: a close would take its count to 0 and later
  // opens do not raise it again, while another test expects 1.
  YModule *main_module = y_module_open(nullptr, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(counting, nullptr);
  ASSERT_NE(main_module, nullptr);
  EXPECT_EQ(counting->next, plain);
  // Holds if no other module was listed when the test began, so a module left open or resident by
  // an earlier test in the same process would break it.
  EXPECT_EQ(plain->next, nullptr);
  EXPECT_EQ(main_module->next, nullptr);
  EXPECT_TRUE(y_module_close(plain));
  // Closing the older module unlinks it from the end of the list, and the newer record must not
  // keep pointing to it.
  EXPECT_EQ(counting->next, nullptr);
  EXPECT_TRUE(y_module_close(counting));
}

TEST(ModuleOpen, RefusedInitCheckLeavesTheLibraryUnloaded) {
  const std::string path = plugin_path("refusing");
  // The second attempt shows that the first left no record behind that a later open could return.
  // The plug-in's unload function aborts, so the refusal must also release the library without
  // calling it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(y_module_open(path.c_str(), 0), nullptr);
    EXPECT_EQ(error_text(),
              "YModule initialization check failed: version mismatch");
    EXPECT_FALSE(is_loaded(path));
  }
}

TEST(ModuleOpen, MissingFileGivesTheLoaderText) {
  const std::string path = plugin_path("absent");
  const std::string expected = loader_open_failure(path);
  ASSERT_NE(expected, "");
  EXPECT_EQ(y_module_open(path.c_str(), 0), nullptr);
  EXPECT_EQ(error_text(), expected);
}

TEST(ModuleOpen, NamesOf5120CharactersOrMoreAreRefusedWithoutALoad) {
  const std::string prefix = std::string(YTEST_PLUGIN_DIR) + "/";
  // The limit covers the whole path, directory included, so the filler makes up the difference to
  // 5119 characters.
  const std::string longest = prefix + std::string(5119 - prefix.size(), 'x');
  // One character short of the limit: the loader sees it and refuses.
  EXPECT_EQ(y_module_open(longest.c_str(), 0), nullptr);
  EXPECT_EQ(error_text(), loader_open_failure(longest));
  // At the limit the loader is never asked.
  const std::string too_long = longest + "x";
  EXPECT_EQ(y_module_open(too_long.c_str(), 0), nullptr);
  EXPECT_EQ(error_text(),
            "module name too long (5120 characters, at most 5119)");
}

TEST(ModuleOpen, MainProgramIsOneResidentRecordNamedMain) {
  YModule *main_module = y_module_open(nullptr, 0);
  ASSERT_NE(main_module, nullptr);
  EXPECT_EQ(y_module_error(), nullptr);
  EXPECT_STREQ(y_module_name(main_module), "main");
  EXPECT_EQ(main_module->path, nullptr);
  EXPECT_EQ(main_module->resident, 1u);
  EXPECT_EQ(y_module_open(nullptr, 0), main_module);
  // Unlike a plug-in, the main program gains no reference when it is opened again.
  EXPECT_EQ(main_module->ref_count, 1u);

  // It sees what the program and its libraries export.
  void *symbol = nullptr;
  EXPECT_TRUE(y_module_symbol(main_module, "y_module_supported", &symbol));
  EXPECT_EQ(symbol, dlsym(RTLD_DEFAULT, "y_module_supported"));

  // The record is resident, so it survives its last close and its fields can still be read.
  // Opening it once more returns it with the count still at 0.
  EXPECT_TRUE(y_module_close(main_module));
  EXPECT_EQ(main_module->ref_count, 0u);
  EXPECT_EQ(y_module_open(nullptr, 0), main_module);
  EXPECT_EQ(main_module->ref_count, 0u);
}

TEST(ModuleClose, ResidentModuleStaysLoadedAndListed) {
  const std::string path = plugin_path("plain");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  y_module_make_resident(module);
  EXPECT_EQ(module->resident, 1u);
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(module->ref_count, 0u);
  EXPECT_TRUE(is_loaded(path));
  {
    ytest::LogRecorder recorder(Y_LOG_DOMAIN_YMODULE);
    // The count is already 0, so another close is refused and logged instead of wrapping the
    // unsigned count round.
    EXPECT_FALSE(y_module_close(module));
    EXPECT_TRUE(ytest::OneCheckFailed(recorder, "ymodule", "y_module_close",
                                      "module->ref_count > 0"));
  }
  // A resident plug-in is found again in the list and counts up from 0 to 1.
  EXPECT_EQ(y_module_open(path.c_str(), 0), module);
  EXPECT_EQ(module->ref_count, 1u);
}

// ---- the unload hook -----------------------------------------------------

struct HookCall {
  // A copy of the record's fields as the hook saw them, needed because the record may be freed
  // once the hook returns.
  YModule *module;
  unsigned int ref_count;
  YModuleUnloadFunc unload_hook;
};
// Global because the hook receives nothing but the module. Each test that uses it clears it first.
std::vector<HookCall> hook_calls;

void record_hook_call(YModule *module) {
  hook_calls.push_back({module, module->ref_count, module->unload_hook});
}

TEST(ModuleUnloadHook, RunsOnceAtTheLastCloseWithTheHookCleared) {
  hook_calls.clear();
  const std::string path = plugin_path("counting");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(y_module_error(), nullptr);
  EXPECT_NE(module->unload_hook, nullptr);
  set_on_unload(module, record_hook_call);

  EXPECT_EQ(y_module_open(path.c_str(), 0), module);
  EXPECT_TRUE(y_module_close(module));
  // One reference is left after the first close, so the hook must not have run yet.
  EXPECT_TRUE(hook_calls.empty());
  EXPECT_TRUE(y_module_close(module));
  ASSERT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(hook_calls[0].module, module);
  EXPECT_EQ(hook_calls[0].ref_count, 0u);
  // The hook is cleared before it is called, which is what keeps it from running again if it opens
  // and closes the module itself.
  EXPECT_EQ(hook_calls[0].unload_hook, nullptr);
  EXPECT_FALSE(is_loaded(path));
}

void reopen_in_hook(YModule *module) {
  record_hook_call(module);
  // The record is still listed while its hook runs, so the open finds it and raises the count from
  // 0 to 1.
  EXPECT_EQ(y_module_open(module->path, 0), module);
}

void pin_in_hook(YModule *module) {
  record_hook_call(module);
  // Sets the resident flag and takes no reference, so the count stays at 0.
  y_module_make_resident(module);
}

void reopen_and_close_in_hook(YModule *module) {
  record_hook_call(module);
  YModule *again = y_module_open(module->path, 0);
  EXPECT_EQ(again, module);
  // Takes the count from 1 back to 0 while the outer close is still in progress.
  EXPECT_TRUE(y_module_close(again));
}

TEST(ModuleUnloadHook, HookThatReopensKeepsTheModule) {
  hook_calls.clear();
  const std::string path = plugin_path("counting");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  set_on_unload(module, reopen_in_hook);
  // The close reports success although the module stays. It has to look at the count again after
  // the hook, where it now finds 1.
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(module->ref_count, 1u);
  EXPECT_EQ(module->unload_hook, nullptr);
  EXPECT_TRUE(is_loaded(path));
  // The hook was used up: the next last close just releases the module.
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(hook_calls.size(), 1u);
  EXPECT_FALSE(is_loaded(path));
}

TEST(ModuleUnloadHook, HookThatMakesResidentKeepsTheModuleLoaded) {
  hook_calls.clear();
  const std::string path = plugin_path("counting");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  set_on_unload(module, pin_in_hook);
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(hook_calls.size(), 1u);
  EXPECT_EQ(module->ref_count, 0u);
  EXPECT_EQ(module->resident, 1u);
  EXPECT_TRUE(is_loaded(path));
  // Getting the same record back shows that it was kept in the list as well as in memory.
  EXPECT_EQ(y_module_open(path.c_str(), 0), module);
}

// The close inside the hook must leave the release to the close that runs
// the hook, which would otherwise find its record freed.
TEST(ModuleUnloadHook, HookThatReopensAndClosesReleasesTheModuleOnce) {
  hook_calls.clear();
  const std::string path = plugin_path("counting");
  YModule *module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  set_on_unload(module, reopen_and_close_in_hook);
  // After this the old pointer is dead, and the variable is not used again until a new open fills
  // it.
  EXPECT_TRUE(y_module_close(module));
  EXPECT_EQ(hook_calls.size(), 1u);
  EXPECT_FALSE(is_loaded(path));
  // Nothing of the old record is listed: opening again loads afresh.
  module = y_module_open(path.c_str(), 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->ref_count, 1u);
  EXPECT_TRUE(y_module_close(module));
}

// ---- symbols -------------------------------------------------------------

TEST(ModuleSymbol, FindsExportsAndReportsMissingOnes) {
  YModule *module = y_module_open(plugin_path("plain").c_str(), 0);
  ASSERT_NE(module, nullptr);
  // Starts as a non-null value, so the null expected below must have been written by the failed
  // lookup.
  void *symbol = &symbol;
  EXPECT_FALSE(y_module_symbol(module, "missing", &symbol));
  EXPECT_EQ(symbol, nullptr);
  EXPECT_EQ(error_text(),
            "`missing': " + loader_symbol_failure(module, "missing"));

  EXPECT_TRUE(y_module_symbol(module, "plain_answer", &symbol));
  EXPECT_EQ(y_module_error(), nullptr);
  ASSERT_NE(symbol, nullptr);
  // Calling the address proves that it is the plug-in's function and not just some non-null
  // pointer.
  EXPECT_EQ(reinterpret_cast<int (*)(void)>(symbol)(), 42);
  EXPECT_TRUE(y_module_close(module));
}

TEST(ModuleSymbol, LoaderTextIsCutToItsBuffer) {
  YModule *module = y_module_open(plugin_path("plain").c_str(), 0);
  ASSERT_NE(module, nullptr);
  // The name is long enough for the loader's message to pass 10239 characters, which the assertion
  // below confirms. The cut applies to that message alone: the name quoted in front of it appears
  // in full.
  const std::string name(20000, 's');
  const std::string loader_text = loader_symbol_failure(module, name);
  ASSERT_GT(loader_text.size(), 10239u);
  void *symbol = nullptr;
  EXPECT_FALSE(y_module_symbol(module, name.c_str(), &symbol));
  EXPECT_EQ(error_text(), "`" + name + "': " + loader_text.substr(0, 10239));
  EXPECT_TRUE(y_module_close(module));
}

// ---- paths ---------------------------------------------------------------

struct PathCase {
  // A null or empty directory means that no directory and no slash are put in front.
  const char *directory;
  const char *module_name;
  const char *path;
};

// The suffix is added unless the text from the last '.' of the name is ".dll" in upper, lower or
// mixed case. So "plug.Dll" stays as it is, while "plug.dll.so" ends in ".so" and becomes
// "plug.dll.so.dll".
const PathCase kPaths[] = {
    {nullptr, "plug", "plug.dll"},
    {"", "plug", "plug.dll"},
    {"", "plug.DLL", "plug.DLL"},
    {nullptr, "plug.dll", "plug.dll"},
    {"lib", "plug", "lib/plug.dll"},
    {"lib", "plug.Dll", "lib/plug.Dll"},
    {"lib", "plug.so", "lib/plug.so.dll"},
    {"lib", "plug.dll.so", "lib/plug.dll.so.dll"},
    {"lib", "plug.dllx", "lib/plug.dllx.dll"},
    {"lib", "", "lib/.dll"},
    {"lib", ".dll", "lib/.dll"},
    // Only the name's own last '.' counts, not a directory's.
    {"lib.dll", "plug", "lib.dll/plug.dll"},
    {"lib", "sub.dll/plug", "lib/sub.dll/plug.dll"},
};

TEST(ModuleBuildPath, AddsTheSuffixUnlessPresent) {
  for (const PathCase &c : kPaths) {
    char *path = y_module_build_path(c.directory, c.module_name);
    EXPECT_STREQ(path, c.path)
        << (c.directory ? c.directory : "(null)") << " + " << c.module_name;
    // The built path belongs to the caller, who frees it with y_free.
    y_free(path);
  }
}

// ---- argument checks -----------------------------------------------------

TEST(ModuleChecks, BadArgumentsAreReportedInTheModuleDomain) {
  YModule *module = y_module_open(plugin_path("plain").c_str(), 0);
  ASSERT_NE(module, nullptr);
  struct Case {
    const char *function;
    const char *expression;
    std::function<void()> call;
  };
  // Each case names the function and the exact expression that the log must report. Where a symbol
  // slot is passed it starts non-null, because a refused lookup still has to set it to null.
  const Case cases[] = {
      {"y_module_close", "module != NULL",
       [] { EXPECT_FALSE(y_module_close(nullptr)); }},
      {"y_module_make_resident", "module != NULL",
       [] { y_module_make_resident(nullptr); }},
      {"y_module_symbol", "module != NULL",
       [] {
         void *symbol = &symbol;
         EXPECT_FALSE(y_module_symbol(nullptr, "plain_answer", &symbol));
         EXPECT_EQ(symbol, nullptr);
       }},
      {"y_module_symbol", "symbol_name != NULL",
       [module] {
         void *symbol = &symbol;
         EXPECT_FALSE(y_module_symbol(module, nullptr, &symbol));
         EXPECT_EQ(symbol, nullptr);
       }},
      {"y_module_symbol", "symbol != NULL",
       [module] {
         EXPECT_FALSE(y_module_symbol(module, "plain_answer", nullptr));
       }},
      {"y_module_name", "module != NULL",
       [] { EXPECT_EQ(y_module_name(nullptr), nullptr); }},
      {"y_module_build_path", "module_name != NULL",
       [] { EXPECT_EQ(y_module_build_path("lib", nullptr), nullptr); }},
  };
  for (const Case &c : cases) {
    ytest::LogRecorder recorder(Y_LOG_DOMAIN_YMODULE);
    c.call();
    EXPECT_TRUE(
        ytest::OneCheckFailed(recorder, "ymodule", c.function, c.expression));
  }
  // The refused calls must not have changed the valid module that some of them were given.
  EXPECT_EQ(module->ref_count, 1u);
  EXPECT_EQ(module->resident, 0u);
  EXPECT_TRUE(y_module_close(module));
}

// ---- the module error ----------------------------------------------------

TEST(ModuleError, EveryCallButTheQueriesClearsIt) {
  const std::string absent = plugin_path("absent");
  const std::string path = plugin_path("plain");
  YModule *module = y_module_open(path.c_str(), 0);
  YModule *main_module = y_module_open(nullptr, 0);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(main_module, nullptr);
  struct Case {
    const char *what;
    bool clears;
    std::function<void()> call;
  };
  // The order matters: "open again" takes the count to 2 and "close" brings it back to 1, so the
  // module is still open for the later cases. Making a module resident is tried on the main
  // program, which already is, so that the plug-in can still be unloaded.
  const Case cases[] = {
      {"supported", true, [] { EXPECT_TRUE(y_module_supported()); }},
      {"open main", true, [] { y_module_open(nullptr, 0); }},
      {"open again", true, [&] { y_module_open(path.c_str(), 0); }},
      {"symbol", true,
       [&] {
         void *symbol = nullptr;
         y_module_symbol(module, "plain_answer", &symbol);
       }},
      {"close", true, [&] { EXPECT_TRUE(y_module_close(module)); }},
      {"name", false, [&] { y_module_name(module); }},
      {"make resident", false, [&] { y_module_make_resident(main_module); }},
      {"build path", false, [] { y_free(y_module_build_path("lib", "x")); }},
      {"error", false, [] { y_module_error(); }},
  };
  for (const Case &c : cases) {
    // A fresh failure for each case, as an earlier case may have cleared the last one.
    ASSERT_EQ(y_module_open(absent.c_str(), 0), nullptr);
    const char *failure = y_module_error();
    ASSERT_NE(failure, nullptr);
    // A value the clearing calls have to replace with 0, which shows that they reset errno along
    // with the module error.
    errno = EINVAL;
    c.call();
    if (c.clears) {
      EXPECT_EQ(y_module_error(), nullptr) << c.what;
      EXPECT_EQ(errno, 0) << c.what;
    } else {
      // Compares pointers, not text: the kept error must be the very same string.
      EXPECT_EQ(y_module_error(), failure) << c.what;
    }
  }
  EXPECT_EQ(module->ref_count, 1u);
  EXPECT_TRUE(y_module_close(module));
}

TEST(ModuleError, IsKeptPerThread) {
  ytest::enable_threads();
  const std::string absent[2] = {plugin_path("absent-one"),
                                 plugin_path("absent-two")};
  // Collected before the threads start, so that they have fixed texts to compare with.
  const std::string expected[2] = {loader_open_failure(absent[0]),
                                   loader_open_failure(absent[1])};
  ASSERT_EQ(y_module_open(absent[0].c_str(), 0), nullptr);
  const char *own = y_module_error();
  ASSERT_NE(own, nullptr);

  // Both threads fail at once, each with its own name; the second also
  // succeeds in between and must then see no error.
  int mismatches[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      // A new thread starts without an error even though the main thread has one at this moment.
      if (y_module_error() != nullptr) ++mismatches[t];
      for (int i = 0; i < 200; ++i) {
        if (y_module_open(absent[t].c_str(), 0) != nullptr ||
            error_text() != expected[t])
          ++mismatches[t];
        if (t == 1 && (!y_module_supported() || y_module_error() != nullptr))
          ++mismatches[t];
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
  // 400 failures in the other threads must have left this thread's error in place, down to the
  // pointer.
  EXPECT_EQ(y_module_error(), own);
  EXPECT_EQ(error_text(), expected[0]);
}

// ---- threads -------------------------------------------------------------

// Threads open and close one library under two names at once. Two records
// for it would run its initialisation check twice on one loaded copy, which
// the counting plug-in refuses; a count lost or a record released early
// leaves the library loaded or fails the sanitizers.
TEST(ModuleThreads, ConcurrentOpensAndClosesKeepOneRecordPerLibrary) {
  ytest::enable_threads();
  const std::string names[2] = {plugin_path("counting"),
                                other_name("counting")};
  int failures[8] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The two names alternate within a thread, and neighbouring threads start on different
        // ones, so both names are in use at the same time.
        YModule *module = y_module_open(names[(t + i) % 2].c_str(), 0);
        if (module == nullptr) {
          ++failures[t];
          // A failed open gave no reference, so there is nothing to close.
          continue;
        }
        void *symbol = nullptr;
        // The lookup uses the module while this thread holds a reference, so a release by another
        // thread's close would show here.
        if (!y_module_symbol(module, "y_module_check_init", &symbol))
          ++failures[t];
        if (!y_module_close(module)) ++failures[t];
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // The opens and closes balance, so the library must be gone. Asking under one name is enough,
  // since both lead to the same file.
  EXPECT_FALSE(is_loaded(names[0]));
}

// ---- initialisation checks and threads ---------------------------------

// Makes body the check of the delegating plug-in for one test.
class DelegatedCheck {
 public:
  explicit DelegatedCheck(std::function<const char *(YModule *)> body) {
    body_ = std::move(body);
    module_test_check = run;
  }
  ~DelegatedCheck() {
    module_test_check = nullptr;
    body_ = nullptr;
  }
  DelegatedCheck(const DelegatedCheck &) = delete;
  DelegatedCheck &operator=(const DelegatedCheck &) = delete;

 private:
  static const char *run(YModule *module) { return body_(module); }
  static inline std::function<const char *(YModule *)> body_;
};

struct Opened {
  YModule *module;
  std::string error;  // the opening thread's module error
};

Opened open_here(const std::string &path) {
  YModule *module = y_module_open(path.c_str(), 0);
  return {module, error_text()};
}

// Opens path on a thread of its own. A thread stuck in a lock cannot be
// stopped, so an open that has not returned within a minute fails the test
// and ends the process.
Opened open_within_a_minute(const std::string &path) {
  std::promise<Opened> opened;
  std::future<Opened> result = opened.get_future();
  std::thread opener([&] { opened.set_value(open_here(path)); });
  if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "y_module_open(\"" << path << "\") did not return";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  opener.join();
  return result.get();
}

TEST(ModuleInitCheck, MayOpenAndCloseModulesItself) {
  ytest::enable_threads();
  const std::string path = plugin_path("delegating");
  const std::string counting = plugin_path("counting");
  std::vector<std::string> problems;
  DelegatedCheck check([&](YModule *module) -> const char * {
    const auto expect = [&](bool ok, const std::string &what) {
      if (!ok) problems.push_back(what + ": " + error_text());
    };
    // Its own library, under both names, is the record being checked.
    for (const std::string &name : {path, other_name("delegating")}) {
      YModule *own = y_module_open(name.c_str(), 0);
      expect(own == module && module->ref_count == 2, "open own " + name);
      expect(y_module_close(module), "close own " + name);
    }
    // A fresh plug-in with a check of its own.
    YModule *other = y_module_open(counting.c_str(), 0);
    expect(other != nullptr && other->ref_count == 1, "open counting");
    if (other != nullptr) expect(y_module_close(other), "close counting");
    return nullptr;
  });
  Opened opened = open_within_a_minute(path);
  ASSERT_NE(opened.module, nullptr);
  EXPECT_EQ(opened.error, "(no error)");
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(opened.module->ref_count, 1u);
  EXPECT_FALSE(is_loaded(counting));
  EXPECT_TRUE(y_module_close(opened.module));
  EXPECT_FALSE(is_loaded(path));
}

// Waiting for the worker would never end if a check kept other threads from
// opening modules.
TEST(ModuleInitCheck, MayWaitForAThreadThatOpensAnotherFreshPlugin) {
  ytest::enable_threads();
  const std::string path = plugin_path("delegating");
  const std::string others[] = {plugin_path("plain"), plugin_path("counting")};
  std::vector<Opened> worker_opened;
  DelegatedCheck check([&](YModule *) -> const char * {
    std::thread worker([&] {
      for (const std::string &other : others) {
        worker_opened.push_back(open_here(other));
        if (worker_opened.back().module != nullptr)
          y_module_close(worker_opened.back().module);
      }
    });
    worker.join();
    return nullptr;
  });
  Opened opened = open_within_a_minute(path);
  ASSERT_NE(opened.module, nullptr);
  EXPECT_EQ(opened.error, "(no error)");
  ASSERT_EQ(worker_opened.size(), 2u);
  for (const Opened &other : worker_opened) {
    EXPECT_NE(other.module, nullptr);
    EXPECT_EQ(other.error, "(no error)");
  }
  for (const std::string &other : others) EXPECT_FALSE(is_loaded(other));
  EXPECT_TRUE(y_module_close(opened.module));
}

// A thread that opens the library being checked waits for the check; the
// check only starts it, since waiting for it would never end. The check
// turns thread support on first when the test has not.
void expect_thread_started_by_the_check_to_wait_for_it() {
  const std::string path = plugin_path("delegating");
  std::thread worker;
  Opened worker_opened{nullptr, ""};
  std::atomic<bool> check_returned = false;
  bool returned_before_worker_got_it = false;
  DelegatedCheck check([&](YModule *) -> const char * {
    ytest::enable_threads();
    worker = std::thread([&] {
      worker_opened = open_here(path);
      returned_before_worker_got_it = check_returned.load();
    });
    // Time for the worker to find the record still being checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    check_returned = true;
    return nullptr;
  });
  YModule *module = y_module_open(path.c_str(), 0);
  worker.join();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(worker_opened.module, module);
  EXPECT_EQ(worker_opened.error, "(no error)");
  EXPECT_TRUE(returned_before_worker_got_it);
  EXPECT_EQ(module->ref_count, 2u);
  EXPECT_TRUE(y_module_close(module));
  EXPECT_TRUE(y_module_close(module));
  EXPECT_FALSE(is_loaded(path));
}

TEST(ModuleInitCheck, ThreadOpeningTheLibraryBeingCheckedWaitsForTheCheck) {
  ytest::enable_threads();
  expect_thread_started_by_the_check_to_wait_for_it();
}

TEST(ModuleInitCheck, ThreadStartedByACheckThatTurnedThreadsOnWaitsToo) {
  expect_thread_started_by_the_check_to_wait_for_it();
}

constexpr int kOpeners = 8;

// Openers under both names, so that some find the record by its name and
// others by the handle of their own load.
std::string opener_name(int index) {
  return index % 2 == 0 ? plugin_path("delegating")
                        : other_name("delegating");
}

// No opener gets the record before the check has returned.
TEST(ModuleInitCheck, ThreadsOpeningAFreshPluginShareOneSlowCheck) {
  ytest::enable_threads();
  std::atomic<int> checks = 0;
  std::atomic<bool> check_returned = false;
  DelegatedCheck check([&](YModule *) -> const char * {
    ++checks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    check_returned = true;
    return nullptr;
  });
  std::vector<Opened> opened(kOpeners);
  std::vector<char> got_it_after_the_check(kOpeners);
  ytest::run_together(kOpeners, [&](int t) {
    opened[t] = open_here(opener_name(t));
    got_it_after_the_check[t] = check_returned.load();
  });
  EXPECT_EQ(checks, 1);
  YModule *module = opened[0].module;
  ASSERT_NE(module, nullptr);
  for (int t = 0; t < kOpeners; ++t) {
    EXPECT_EQ(opened[t].module, module) << "thread " << t;
    EXPECT_EQ(opened[t].error, "(no error)") << "thread " << t;
    EXPECT_TRUE(got_it_after_the_check[t]) << "thread " << t;
  }
  EXPECT_EQ(module->ref_count, static_cast<unsigned int>(kOpeners));
  for (int t = 0; t < kOpeners; ++t) EXPECT_TRUE(y_module_close(module));
  EXPECT_FALSE(is_loaded(opener_name(0)));
}

// The first opener runs the check; it refuses once the others have started
// opening and had time to find the library being checked. They all get the
// one refusal: none is handed the refused record, none runs the check
// again, and none is left listed or loaded. An opener that comes after the
// refusal checks anew.
TEST(ModuleInitCheck, RefusingCheckLeavesNoRecordForThreadsWaitingForIt) {
  ytest::enable_threads();
  std::atomic<int> checks = 0;
  std::atomic<int> opening = 0;
  DelegatedCheck check([&](YModule *) -> const char * {
    ++checks;
    const auto given_up = std::chrono::steady_clock::now() +
                          std::chrono::minutes(1);
    while (opening < kOpeners && std::chrono::steady_clock::now() < given_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return "not now";
  });
  const std::string refusal = "YModule initialization check failed: not now";
  std::vector<Opened> opened(kOpeners);
  ytest::run_together(kOpeners, [&](int t) {
    ++opening;
    opened[t] = open_here(opener_name(t));
  });
  EXPECT_EQ(checks, 1);
  for (int t = 0; t < kOpeners; ++t) {
    EXPECT_EQ(opened[t].module, nullptr) << "thread " << t;
    EXPECT_EQ(opened[t].error, refusal) << "thread " << t;
  }
  EXPECT_FALSE(is_loaded(opener_name(0)));
  YModule *plain = y_module_open(plugin_path("plain").c_str(), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->next, nullptr);
  EXPECT_TRUE(y_module_close(plain));

  Opened later = open_here(opener_name(1));
  EXPECT_EQ(later.module, nullptr);
  EXPECT_EQ(later.error, refusal);
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(is_loaded(opener_name(0)));
}

}  // namespace
