// Iterations per second of the main loop with N always-ready (idle-style)
// sources, against libuv's idle handles. Both loops keep a cross-thread
// wake-up descriptor (the loop's pipe; libuv's async handle), so both make
// one poll system call per pass; that call sets the floor.
#include <benchmark/benchmark.h>
#include <uv.h>

#include <vector>

#include "core/yarvo.h"

namespace {

constexpr int kSourceCounts[] = {1, 10, 1000};

// ---- yarvo: sources ready in prepare, dispatched every pass ---------------

int ready_prepare(void *, YTimeVal *, int *, void *) { return TRUE; }
int ready_check(void *, YTimeVal *, void *) { return TRUE; }
int count_dispatch(void *, YTimeVal *, void *user_data) {
  ++*static_cast<long *>(user_data);
  return TRUE;
}

YSourceFuncs idle_funcs = {ready_prepare, ready_check, count_dispatch, nullptr};

void BM_Event_IdleIterations_yarvo(benchmark::State &state) {
  long dispatched = 0;
  std::vector<unsigned int> ids;
  for (int i = 0; i < state.range(0); ++i)
    ids.push_back(y_source_add(200, FALSE, &idle_funcs, nullptr, &dispatched,
                               nullptr));
  for (auto _ : state) y_main_iteration(FALSE);
  for (unsigned int id : ids) y_source_remove(id);
  state.SetItemsProcessed(state.iterations());
  state.counters["dispatches"] =
      benchmark::Counter(static_cast<double>(dispatched), benchmark::Counter::kIsRate);
}

// ---- libuv: idle handles ----------------------------------------------------

void count_idle(uv_idle_t *handle) { ++*static_cast<long *>(handle->data); }
void ignore_async(uv_async_t *) {}

void BM_Event_IdleIterations_libuv(benchmark::State &state) {
  long dispatched = 0;
  uv_loop_t loop;
  uv_loop_init(&loop);
  uv_async_t wake_up;
  uv_async_init(&loop, &wake_up, ignore_async);
  std::vector<uv_idle_t> idles(static_cast<size_t>(state.range(0)));
  for (uv_idle_t &idle : idles) {
    uv_idle_init(&loop, &idle);
    idle.data = &dispatched;
    uv_idle_start(&idle, count_idle);
  }
  for (auto _ : state) uv_run(&loop, UV_RUN_NOWAIT);
  for (uv_idle_t &idle : idles) uv_close(reinterpret_cast<uv_handle_t *>(&idle), nullptr);
  uv_close(reinterpret_cast<uv_handle_t *>(&wake_up), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  uv_loop_close(&loop);
  state.SetItemsProcessed(state.iterations());
  state.counters["dispatches"] =
      benchmark::Counter(static_cast<double>(dispatched), benchmark::Counter::kIsRate);
}

void register_all() {
  auto *yarvo = benchmark::RegisterBenchmark("BM_Event_IdleIterations/yarvo",
                                             BM_Event_IdleIterations_yarvo);
  auto *libuv = benchmark::RegisterBenchmark("BM_Event_IdleIterations/libuv",
                                             BM_Event_IdleIterations_libuv);
  for (int count : kSourceCounts) {
    yarvo->Arg(count);
    libuv->Arg(count);
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
