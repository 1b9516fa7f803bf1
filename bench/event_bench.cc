// The main loop and its sources against libuv and libevent (each peer only
// when it was found at build time):
//  - IdleIterations: loop passes per second with N always-ready (idle-style)
//    sources, against libuv's idle handles. Both loops keep a cross-thread
//    wake-up descriptor (the loop's pipe; libuv's async handle). libuv
//    polls it on every pass; this loop leaves out a poll that may not wait
//    and would watch only its own pipe, so its passes make no system call.
//  - PingPong: one byte bounced over two pipes between two watches, in round
//    trips per second (two polls, two reads and two writes each), against
//    libevent's and libuv's descriptor events and a bare poll() loop, the
//    floor.
//  - Timeouts: 1000 timeouts of staggered intervals (1 to 10 ms, 100 each)
//    armed and fired, in timeouts per second of CPU time: the loops sleep
//    most of the wall-clock time, so the CPU time is their cost. This loop
//    adds a new timeout (a source record and a timing record) for each;
//    the peers arm timers they keep.
//  - Server: 1000 connected socket pairs with a read watch on one end of
//    each, 10 of them sent a byte per iteration, in bytes handled per
//    second. poll(2) looks at every descriptor on each pass where the
//    peers' epoll reports only the ready ones.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/yarvo.h"

#ifdef YBENCH_WITH_LIBEVENT
#include <event2/event.h>
#endif
#ifdef YBENCH_WITH_LIBUV
#include <uv.h>
#endif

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

void report_dispatches(benchmark::State &state, long dispatched) {
  state.SetItemsProcessed(state.iterations());
  state.counters["dispatches"] =
      benchmark::Counter(static_cast<double>(dispatched), benchmark::Counter::kIsRate);
}

void BM_Event_IdleIterations_yarvo(benchmark::State &state) {
  long dispatched = 0;
  std::vector<unsigned int> ids;
  for (int i = 0; i < state.range(0); ++i)
    ids.push_back(y_source_add(200, FALSE, &idle_funcs, nullptr, &dispatched,
                               nullptr));
  for (auto _ : state) y_main_iteration(FALSE);
  for (unsigned int id : ids) y_source_remove(id);
  report_dispatches(state, dispatched);
}

// ---- libuv: idle handles ----------------------------------------------------

#ifdef YBENCH_WITH_LIBUV
void count_idle(uv_idle_t *handle) { ++*static_cast<long *>(handle->data); }
void ignore_async(uv_async_t *) {}

// Closes every handle of a loop and the loop itself.
void close_loop(uv_loop_t *loop) {
  uv_walk(
      loop,
      [](uv_handle_t *handle, void *) {
        if (!uv_is_closing(handle)) uv_close(handle, nullptr);
      },
      nullptr);
  uv_run(loop, UV_RUN_DEFAULT);
  uv_loop_close(loop);
}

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
  close_loop(&loop);
  report_dispatches(state, dispatched);
}
#endif

// ---- ping-pong: one byte over two pipes --------------------------------------

// Two pipes: "ping" carries the byte to the first side, "pong" back to the
// second, which counts a round trip and sends it on again.
class Pipes {
 public:
  Pipes() {
    if (pipe(ping_) != 0 || pipe(pong_) != 0) std::abort();
  }
  ~Pipes() {
    for (int fd : {ping_[0], ping_[1], pong_[0], pong_[1]}) close(fd);
  }
  Pipes(const Pipes &) = delete;
  Pipes &operator=(const Pipes &) = delete;

  int ping_in() const { return ping_[0]; }
  int ping_out() const { return ping_[1]; }
  int pong_in() const { return pong_[0]; }
  int pong_out() const { return pong_[1]; }
  void serve() const {
    if (write(ping_[1], "x", 1) != 1) std::abort();
  }

 private:
  int ping_[2];
  int pong_[2];
};

// Moves the byte from in to out; counts a round trip when trips is set.
void bounce(int in, int out, long *trips) {
  char byte;
  if (read(in, &byte, 1) != 1 || write(out, &byte, 1) != 1) std::abort();
  if (trips != nullptr) ++*trips;
}

void report_round_trips(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations());
}

// ---- yarvo: two channel watches ----

struct YarvoSide {
  YIOChannel *out;
  long *trips;
};

int yarvo_bounce(YIOChannel *in, YIOCondition, void *data) {
  auto *side = static_cast<YarvoSide *>(data);
  char byte;
  unsigned int moved = 0;
  if (y_io_channel_read(in, &byte, 1, &moved) != Y_IO_ERROR_NONE || moved != 1 ||
      y_io_channel_write(side->out, &byte, 1, &moved) != Y_IO_ERROR_NONE)
    std::abort();
  if (side->trips != nullptr) ++*side->trips;
  return TRUE;
}

void BM_Event_PingPong_yarvo(benchmark::State &state) {
  Pipes pipes;
  long trips = 0;
  YIOChannel *ping_in = y_io_channel_unix_new(pipes.ping_in());
  YIOChannel *ping_out = y_io_channel_unix_new(pipes.ping_out());
  YIOChannel *pong_in = y_io_channel_unix_new(pipes.pong_in());
  YIOChannel *pong_out = y_io_channel_unix_new(pipes.pong_out());
  YarvoSide first{pong_out, nullptr};
  YarvoSide second{ping_out, &trips};
  const unsigned int watches[] = {
      y_io_add_watch(ping_in, Y_IO_IN, yarvo_bounce, &first),
      y_io_add_watch(pong_in, Y_IO_IN, yarvo_bounce, &second)};
  pipes.serve();
  for (auto _ : state) {
    const long before = trips;
    while (trips == before) y_main_iteration(TRUE);
  }
  for (unsigned int watch : watches) y_source_remove(watch);
  for (YIOChannel *channel : {ping_in, ping_out, pong_in, pong_out})
    y_io_channel_unref(channel);
  report_round_trips(state);
}

// ---- libevent: two persistent read events ----

#ifdef YBENCH_WITH_LIBEVENT
struct LibeventSide {
  int out;
  long *trips;
};

void libevent_bounce(evutil_socket_t in, short, void *data) {
  auto *side = static_cast<LibeventSide *>(data);
  bounce(in, side->out, side->trips);
}

void BM_Event_PingPong_libevent(benchmark::State &state) {
  Pipes pipes;
  long trips = 0;
  event_base *base = event_base_new();
  LibeventSide first{pipes.pong_out(), nullptr};
  LibeventSide second{pipes.ping_out(), &trips};
  event *events[] = {
      event_new(base, pipes.ping_in(), EV_READ | EV_PERSIST, libevent_bounce, &first),
      event_new(base, pipes.pong_in(), EV_READ | EV_PERSIST, libevent_bounce,
                &second)};
  for (event *ev : events) event_add(ev, nullptr);
  pipes.serve();
  for (auto _ : state) {
    const long before = trips;
    while (trips == before) event_base_loop(base, EVLOOP_ONCE);
  }
  for (event *ev : events) event_free(ev);
  event_base_free(base);
  report_round_trips(state);
}
#endif

// ---- libuv: two poll handles ----

#ifdef YBENCH_WITH_LIBUV
struct LibuvSide {
  uv_poll_t handle;
  int in;
  int out;
  long *trips;
};

void libuv_bounce(uv_poll_t *handle, int, int) {
  auto *side = static_cast<LibuvSide *>(handle->data);
  bounce(side->in, side->out, side->trips);
}

void BM_Event_PingPong_libuv(benchmark::State &state) {
  Pipes pipes;
  long trips = 0;
  uv_loop_t loop;
  uv_loop_init(&loop);
  LibuvSide sides[] = {{{}, pipes.ping_in(), pipes.pong_out(), nullptr},
                       {{}, pipes.pong_in(), pipes.ping_out(), &trips}};
  for (LibuvSide &side : sides) {
    uv_poll_init(&loop, &side.handle, side.in);
    side.handle.data = &side;
    uv_poll_start(&side.handle, UV_READABLE, libuv_bounce);
  }
  pipes.serve();
  for (auto _ : state) {
    const long before = trips;
    while (trips == before) uv_run(&loop, UV_RUN_ONCE);
  }
  close_loop(&loop);
  report_round_trips(state);
}
#endif

// ---- the floor: poll(2) on the two read ends ----

void BM_Event_PingPong_poll(benchmark::State &state) {
  Pipes pipes;
  long trips = 0;
  pollfd fds[] = {{pipes.ping_in(), POLLIN, 0}, {pipes.pong_in(), POLLIN, 0}};
  pipes.serve();
  for (auto _ : state) {
    const long before = trips;
    while (trips == before) {
      poll(fds, 2, -1);
      if (fds[0].revents & POLLIN) bounce(pipes.ping_in(), pipes.pong_out(), nullptr);
      if (fds[1].revents & POLLIN) bounce(pipes.pong_in(), pipes.ping_out(), &trips);
    }
  }
  report_round_trips(state);
}

// ---- timeouts: 1000 of staggered intervals, armed and fired -------------------

constexpr int kTimeouts = 1000;

int interval_ms(int i) { return 1 + i % 10; }

void report_timeouts(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kTimeouts);
}

int yarvo_fired(void *fired) {
  ++*static_cast<int *>(fired);
  return FALSE;
}

void BM_Event_Timeouts_yarvo(benchmark::State &state) {
  for (auto _ : state) {
    int fired = 0;
    for (int i = 0; i < kTimeouts; ++i)
      y_timeout_add(interval_ms(i), yarvo_fired, &fired);
    while (fired < kTimeouts) y_main_iteration(TRUE);
  }
  report_timeouts(state);
}

#ifdef YBENCH_WITH_LIBEVENT
void libevent_fired(evutil_socket_t, short, void *fired) {
  ++*static_cast<int *>(fired);
}

void BM_Event_Timeouts_libevent(benchmark::State &state) {
  event_base *base = event_base_new();
  int fired = 0;
  std::vector<event *> timers;
  for (int i = 0; i < kTimeouts; ++i)
    timers.push_back(evtimer_new(base, libevent_fired, &fired));
  for (auto _ : state) {
    fired = 0;
    for (int i = 0; i < kTimeouts; ++i) {
      const timeval interval{0, interval_ms(i) * 1000};
      evtimer_add(timers[static_cast<size_t>(i)], &interval);
    }
    while (fired < kTimeouts) event_base_loop(base, EVLOOP_ONCE);
  }
  for (event *timer : timers) event_free(timer);
  event_base_free(base);
  report_timeouts(state);
}

#endif

#ifdef YBENCH_WITH_LIBUV
void libuv_fired(uv_timer_t *timer) { ++*static_cast<int *>(timer->data); }

void BM_Event_Timeouts_libuv(benchmark::State &state) {
  uv_loop_t loop;
  uv_loop_init(&loop);
  int fired = 0;
  std::vector<uv_timer_t> timers(kTimeouts);
  for (uv_timer_t &timer : timers) {
    uv_timer_init(&loop, &timer);
    timer.data = &fired;
  }
  for (auto _ : state) {
    fired = 0;
    for (int i = 0; i < kTimeouts; ++i)
      uv_timer_start(&timers[static_cast<size_t>(i)], libuv_fired,
                     static_cast<uint64_t>(interval_ms(i)), 0);
    while (fired < kTimeouts) uv_run(&loop, UV_RUN_ONCE);
  }
  close_loop(&loop);
  report_timeouts(state);
}

#endif

// ---- a server: 1000 connections, 10 active per iteration -------------------------

constexpr int kConnections = 1000;
constexpr int kActive = 10;

// The socket pairs: a client end written to and a server end watched. Each
// iteration sends one byte on each of the next kActive clients in turn.
class Connections {
 public:
  explicit Connections(benchmark::State &state) {
    // Two descriptors per connection, beyond the usual soft limit of 1024.
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int i = 0; i < kConnections; ++i) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        state.SkipWithError("too few descriptors for the connections");
        return;
      }
      clients_.push_back(ends[0]);
      servers_.push_back(ends[1]);
    }
  }
  ~Connections() {
    for (int fd : clients_) close(fd);
    for (int fd : servers_) close(fd);
  }
  Connections(const Connections &) = delete;
  Connections &operator=(const Connections &) = delete;

  bool ready() const { return servers_.size() == kConnections; }
  int server(int i) const { return servers_[static_cast<size_t>(i)]; }
  void send_round() {
    for (int i = 0; i < kActive; ++i) {
      if (write(clients_[static_cast<size_t>(next_)], "x", 1) != 1) std::abort();
      next_ = (next_ + 7) % kConnections;
    }
  }

 private:
  std::vector<int> clients_;
  std::vector<int> servers_;
  int next_ = 0;
};

struct Served {
  int fd;
  long *bytes;
};

// Reads the byte a client sent; counts it.
void serve_byte(const Served &served) {
  char byte;
  if (read(served.fd, &byte, 1) != 1) std::abort();
  ++*served.bytes;
}

void report_bytes(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kActive);
}

int yarvo_serve(YIOChannel *, YIOCondition, void *data) {
  serve_byte(*static_cast<Served *>(data));
  return TRUE;
}

void BM_Event_Server_yarvo(benchmark::State &state) {
  Connections connections(state);
  if (!connections.ready()) return;
  long bytes = 0;
  std::vector<Served> served(kConnections);
  std::vector<YIOChannel *> channels;
  std::vector<unsigned int> watches;
  for (int i = 0; i < kConnections; ++i) {
    served[static_cast<size_t>(i)] = Served{connections.server(i), &bytes};
    channels.push_back(y_io_channel_unix_new(connections.server(i)));
    watches.push_back(y_io_add_watch(channels.back(), Y_IO_IN, yarvo_serve,
                                     &served[static_cast<size_t>(i)]));
  }
  for (auto _ : state) {
    connections.send_round();
    const long until = bytes + kActive;
    while (bytes < until) y_main_iteration(TRUE);
  }
  for (unsigned int watch : watches) y_source_remove(watch);
  for (YIOChannel *channel : channels) y_io_channel_unref(channel);
  report_bytes(state);
}

#ifdef YBENCH_WITH_LIBEVENT
void libevent_serve(evutil_socket_t, short, void *data) {
  serve_byte(*static_cast<Served *>(data));
}

void BM_Event_Server_libevent(benchmark::State &state) {
  Connections connections(state);
  if (!connections.ready()) return;
  long bytes = 0;
  std::vector<Served> served(kConnections);
  event_base *base = event_base_new();
  std::vector<event *> events;
  for (int i = 0; i < kConnections; ++i) {
    served[static_cast<size_t>(i)] = Served{connections.server(i), &bytes};
    events.push_back(event_new(base, connections.server(i), EV_READ | EV_PERSIST,
                               libevent_serve, &served[static_cast<size_t>(i)]));
    event_add(events.back(), nullptr);
  }
  for (auto _ : state) {
    connections.send_round();
    const long until = bytes + kActive;
    while (bytes < until) event_base_loop(base, EVLOOP_ONCE);
  }
  for (event *ev : events) event_free(ev);
  event_base_free(base);
  report_bytes(state);
}
#endif

#ifdef YBENCH_WITH_LIBUV
struct LibuvServed {
  uv_poll_t handle;
  Served served;
};

void libuv_serve(uv_poll_t *handle, int, int) {
  serve_byte(static_cast<LibuvServed *>(handle->data)->served);
}

void BM_Event_Server_libuv(benchmark::State &state) {
  Connections connections(state);
  if (!connections.ready()) return;
  long bytes = 0;
  std::vector<LibuvServed> served(kConnections);
  uv_loop_t loop;
  uv_loop_init(&loop);
  for (int i = 0; i < kConnections; ++i) {
    LibuvServed &s = served[static_cast<size_t>(i)];
    s.served = Served{connections.server(i), &bytes};
    uv_poll_init(&loop, &s.handle, connections.server(i));
    s.handle.data = &s;
    uv_poll_start(&s.handle, UV_READABLE, libuv_serve);
  }
  for (auto _ : state) {
    connections.send_round();
    const long until = bytes + kActive;
    while (bytes < until) uv_run(&loop, UV_RUN_ONCE);
  }
  close_loop(&loop);
  report_bytes(state);
}
#endif

template <typename Function>
benchmark::internal::Benchmark *add(const char *name, Function function) {
  return benchmark::RegisterBenchmark(name, function);
}

void register_all() {
  for (auto *idle : {
           add("BM_Event_IdleIterations/yarvo", BM_Event_IdleIterations_yarvo),
#ifdef YBENCH_WITH_LIBUV
           add("BM_Event_IdleIterations/libuv", BM_Event_IdleIterations_libuv),
#endif
       })
    for (int count : kSourceCounts) idle->Arg(count);
  add("BM_Event_PingPong/yarvo", BM_Event_PingPong_yarvo);
#ifdef YBENCH_WITH_LIBEVENT
  add("BM_Event_PingPong/libevent", BM_Event_PingPong_libevent);
#endif
#ifdef YBENCH_WITH_LIBUV
  add("BM_Event_PingPong/libuv", BM_Event_PingPong_libuv);
#endif
  add("BM_Event_PingPong/poll", BM_Event_PingPong_poll);
  add("BM_Event_Timeouts/yarvo", BM_Event_Timeouts_yarvo);
#ifdef YBENCH_WITH_LIBEVENT
  add("BM_Event_Timeouts/libevent", BM_Event_Timeouts_libevent);
#endif
#ifdef YBENCH_WITH_LIBUV
  add("BM_Event_Timeouts/libuv", BM_Event_Timeouts_libuv);
#endif
  add("BM_Event_Server/yarvo", BM_Event_Server_yarvo);
#ifdef YBENCH_WITH_LIBEVENT
  add("BM_Event_Server/libevent", BM_Event_Server_libevent);
#endif
#ifdef YBENCH_WITH_LIBUV
  add("BM_Event_Server/libuv", BM_Event_Server_libuv);
#endif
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
