// The executor: plans a graph, then runs its nodes on the context's pool with a few runner tasks
// that share the execution's state.
//
// Handing every finished node back to one executor coroutine made that coroutine the bottleneck
// of wide graphs (each node cost a message, a wake-up and a task of its own). Instead, a runner
// that finishes a node stores its value and counts down its dependents' missing inputs itself;
// it goes straight on with one dependent that became ready and starts a runner for each other
// one. A runner left without a ready dependent takes the next node of the first wave (the nodes
// that wait for nothing), so the executor starts only as many runners as there are workers.
// Before a run that may suspend, a runner with first-wave nodes still unclaimed starts another
// runner, so that a suspended node never holds back nodes that could run.
//
// The executor itself only waits. The first error ends the execution at once (running nodes
// finish unobserved and start nothing more); the root's value is handed over once every runner
// has ended, so the handle's marks and the cache's entries are all written by then.
#include <algorithm>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "graph/src/execution/node_task.hpp"
#include "graph/src/execution/plan.hpp"
#include "graph/src/graph.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/oneshot.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {

namespace {

// Advances the context's execution tick once when the execution ends, however it ends.
class TickGuard {
 public:
  explicit TickGuard(const Context& context) : context_(context) {}
  // The tick fails only on a poisoned cache, which every later user is told about (LockFailed);
  // a destructor has no one to report to.
  ~TickGuard() { (void)context_.execution_tick(); }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

 private:
  const Context& context_;
};

constexpr uint32_t kNoNode = UINT32_MAX;

class RunState;

// A runner: a detached coroutine started on the pool that frees its own frame when it ends.
struct Runner {
  struct promise_type {
    RunState* run;
    promise_type(const std::shared_ptr<RunState>& state, uint32_t) : run(state.get()) {}
    Runner get_return_object() noexcept {
      return Runner{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept;
  };
  std::coroutine_handle<promise_type> handle;
};

Runner run_nodes(std::shared_ptr<RunState> run, uint32_t first);

// What the executor waits for. Declared first in RunState so that it goes last: the root's value
// is handed over only after the plan and every value are gone.
class Outcome {
 public:
  explicit Outcome(OneShotSender<Result<Type>> sender) : sender_(std::move(sender)) {}
  ~Outcome() {
    if (value_) sender_.send(std::move(*value_));
  }
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;

  // At most one of these is called (RunState::ended_ decides).
  void succeed(Type value) { value_.emplace(std::move(value)); }
  void fail_now(Error error) { sender_.send(std::unexpected(std::move(error))); }

 private:
  OneShotSender<Result<Type>> sender_;
  std::optional<Type> value_;
};

// Ends the execution when its context's cancellation is requested.
struct CancelRun {
  RunState* run;
  void operator()() const;
};

// The state of one execution, shared by its runners; the last runner to end destroys it.
class RunState {
 public:
  RunState(execution::Plan plan, const Context& context, const Handle& handle,
           OneShotSender<Result<Type>> sender)
      : outcome_(std::move(sender)),
        plan_(std::move(plan)),
        context_(context),
        handle_(handle),
        remaining_(new std::atomic<uint32_t>[plan_.nodes.size()]),
        unstarted_dependents_(new std::atomic<uint32_t>[plan_.nodes.size()]),
        values_(plan_.nodes.size()) {
    for (uint32_t i = 0; i < plan_.nodes.size(); ++i) {
      execution::PlannedNode& node = plan_.nodes[i];
      remaining_[i].store(static_cast<uint32_t>(node.dependencies.size()),
                          std::memory_order_relaxed);
      unstarted_dependents_[i].store(static_cast<uint32_t>(node.dependents.size()),
                                     std::memory_order_relaxed);
      if (node.cached) {
        values_[i] = std::move(node.cached);
      } else if (node.dependencies.empty()) {
        first_wave_.push_back(i);
      }
    }
  }

  // Starts one runner per worker, or fewer when the first wave is smaller. A refused start ends
  // the execution with the pool's error.
  static Result<void> start(const std::shared_ptr<RunState>& run) {
    const size_t workers = run->context_.thread_pool().worker_count();
    const size_t runners = std::min(run->first_wave_.size(), workers == 0 ? 1 : workers);
    for (size_t i = 0; i < runners; ++i) ZB_TRY_VOID(run->spawn_runner(run, kNoNode));
    return {};
  }

  bool ended() const { return ended_.load(std::memory_order_acquire); }

  void fail(Error error) {
    if (!ended_.exchange(true, std::memory_order_acq_rel)) outcome_.fail_now(std::move(error));
  }

  // The next unclaimed node of the first wave, or kNoNode.
  uint32_t claim() {
    if (next_first_.load(std::memory_order_relaxed) >= first_wave_.size()) return kNoNode;
    const size_t at = next_first_.fetch_add(1, std::memory_order_relaxed);
    return at < first_wave_.size() ? first_wave_[at] : kNoNode;
  }
  bool first_wave_left() const {
    return next_first_.load(std::memory_order_relaxed) < first_wave_.size();
  }

  const execution::PlannedNode& node(uint32_t index) const { return plan_.nodes[index]; }
  const Context& context() const { return context_; }
  const Handle& handle() const { return handle_; }

  // The node's input values in slot order. A value nobody still waits for is released now, not
  // at the end.
  std::vector<Type> take_inputs(uint32_t index) {
    const execution::PlannedNode& planned = plan_.nodes[index];
    std::vector<Type> inputs;
    inputs.reserve(planned.needed_inputs.size());
    for (uint32_t input : planned.needed_inputs) inputs.push_back(*values_[input]);
    for (uint32_t input : planned.dependencies) {
      if (unstarted_dependents_[input].fetch_sub(1, std::memory_order_acq_rel) == 1 && input != 0)
        values_[input].reset();
    }
    return inputs;
  }

  // Stores a finished node's value and counts down its dependents: returns one dependent that
  // became ready, for the caller to run next, and starts a runner for each other one. The root's
  // value becomes the outcome. A stream read by more than one slot of the graph fails here,
  // before any reader could take it over.
  uint32_t finish(const std::shared_ptr<RunState>& self, uint32_t index, Type value) {
    const execution::PlannedNode& planned = plan_.nodes[index];
    if (value.is_stream() && planned.readers > 1) {
      fail(zanbrel::fail(errors::StreamHadMultipleDependencies{}).error());
      return kNoNode;
    }
    if (index == 0) {
      if (!ended_.exchange(true, std::memory_order_acq_rel)) outcome_.succeed(std::move(value));
      return kNoNode;
    }
    values_[index] = std::move(value);
    uint32_t next = kNoNode;
    for (uint32_t dependent : planned.dependents) {
      if (remaining_[dependent].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
      if (next == kNoNode) {
        next = dependent;
      } else if (auto started = spawn_runner(self, dependent); !started) {
        fail(std::move(started).error());
      }
    }
    return next;
  }

  Result<void> spawn_runner(const std::shared_ptr<RunState>& self, uint32_t first) {
    Runner runner = run_nodes(self, first);
    if (auto started = context_.thread_pool().start(runner.handle); !started) {
      runner.handle.destroy();
      fail(started.error().clone());
      return started;
    }
    return {};
  }

 private:
  Outcome outcome_;
  execution::Plan plan_;
  Context context_;
  Handle handle_;
  std::unique_ptr<std::atomic<uint32_t>[]> remaining_;
  std::unique_ptr<std::atomic<uint32_t>[]> unstarted_dependents_;
  // Each entry is written by the runner that finished its node, before it counts down the
  // dependents, and read by runners that saw a count reach zero after that.
  std::vector<std::optional<Type>> values_;
  std::vector<uint32_t> first_wave_;
  std::atomic<size_t> next_first_{0};
  std::atomic<bool> ended_{false};
  // Last, so that it is made once everything it touches is, and gone first. Runs at once when
  // the execution was cancelled before it started.
  std::stop_callback<CancelRun> on_cancel_{context_.cancellation(), CancelRun{this}};
};

// Running nodes are not waited for: those with outside tools see the same token, which ends
// their tools, and anything else finishes unobserved, as after any other failure.
void CancelRun::operator()() const { run->fail(zanbrel::fail(errors::Cancelled{}).error()); }

void Runner::promise_type::unhandled_exception() noexcept {
  run->fail(detail::error_from_current_exception());
}

// Runs `first` (or a claimed first-wave node), then each ready dependent it leads to, then
// further first-wave nodes, until none is left or the execution has ended.
Runner run_nodes(std::shared_ptr<RunState> run, uint32_t first) {
  const Handle& handle = run->handle();
  uint32_t index = first == kNoNode ? run->claim() : first;
  // The node finished last, not yet marked Done: the mark goes with the next node's Running.
  std::optional<u128> unmarked_done;
  while (index != kNoNode && !run->ended()) {
    const execution::PlannedNode& planned = run->node(index);
    const Graph& graph = planned.graph;
    Result<void> marked = unmarked_done
                              ? handle.update_status_done_and_running(*unmarked_done, graph.id())
                              : handle.update_status_state(graph.id(), NodeState::Running);
    unmarked_done.reset();
    if (!marked) {
      run->fail(std::move(marked).error());
      co_return;
    }
    std::vector<Type> inputs = run->take_inputs(index);
    // A result may hold objects of the device it was made on: if that device is replaced before
    // the result is stored, the cache refuses it.
    const uint64_t generation = run->context().gpu()->number;
    std::optional<Result<Type>> ran;
    if (SyncNodeRunFn sync = sync_node_run(graph.node().kind())) {
      ran.emplace(execution::run_sync_node(sync, run->context(), graph, handle, std::move(inputs)));
    } else {
      // This run may suspend: the first wave must not wait for it.
      if (run->first_wave_left()) (void)run->spawn_runner(run, kNoNode);
      Result<Type> awaited =
          co_await execution::run_async_node(run->context(), graph, handle, std::move(inputs));
      ran.emplace(std::move(awaited));
    }
    Result<Type>& outcome = *ran;
    if (!outcome) {
      run->fail(std::move(outcome).error());
      co_return;
    }
    // A stream is never kept, whatever the kind's mode, nor a value that holds one at any depth
    // (a list or dictionary with a stream among its items): a kind generic in its output (If, a
    // fold whose accumulator is a stream, ListAppend) may pass one on, and a kept copy would be a
    // second holder that no consumer could ever take the stream over from, while it keeps the
    // source alive. The stream's own bytes count nothing, so the budget would not let it go.
    if (graph.node().cache_mode() == CacheMode::Cached && !outcome->holds_stream()) {
      // A failed store only costs a later recomputation.
      (void)run->context().result_cache().insert_made_on(
          generation, planned.cache_key, std::make_shared<Type>(*outcome), CacheLifetime::Medium);
    }
    unmarked_done = graph.id();
    index = run->finish(run, index, std::move(*outcome));
    if (index == kNoNode) index = run->claim();
  }
  if (unmarked_done) {
    if (auto marked = handle.update_status_state(*unmarked_done, NodeState::Done); !marked)
      run->fail(std::move(marked).error());
  }
}

// Runs the execution and hands its outcome to a thread that waits outside the runtime.
Task<void> execute_into(Graph graph, Context context, Handle handle,
                        std::shared_ptr<std::promise<Result<Type>>> outcome) {
  Result<Type> value =
      co_await Graph::execute(std::move(graph), std::move(context), std::move(handle));
  outcome->set_value(std::move(value));
}

}  // namespace

Task<Result<Type>> Graph::execute(Graph graph, Context context, Handle handle) {
  // Declared first, so it fires last: after the plan and the execution's state are gone.
  TickGuard tick(context);
  Result<execution::Plan> planned = execution::create_dependency_map(graph, context, handle);
  if (!planned) co_return std::unexpected(std::move(planned).error());
  execution::Plan& plan = *planned;
  if (plan.nodes[0].cached) co_return std::move(*plan.nodes[0].cached);
  // Graphs are immutable and made from their inputs, so the plan has no cycle: every node that
  // must run becomes ready once its inputs have run.
  execution::reverse(plan);

  auto [sender, receiver] = OneShot<Result<Type>>::create();
  {
    auto run = std::make_shared<RunState>(std::move(plan), context, handle, std::move(sender));
    ZB_CO_TRY_VOID(RunState::start(run));
  }
  // The runners hold the state; the last one to end hands over the outcome.
  std::optional<Result<Type>> outcome = co_await receiver;
  if (!outcome) co_return internal_error("the execution ended without an outcome");
  co_return std::move(*outcome);
}

Result<Type> Graph::execute_blocking(const Graph& graph, const Context& context,
                                     const Handle& handle) {
  // The executor runs as a pool task, so waking it when the last runner ends stays among the
  // workers.
  Result<JoinHandle<Result<Type>>> joined =
      spawn(context.thread_pool(), execute(graph, context, handle));
  if (!joined) return std::unexpected(std::move(joined).error());
  return block_on([](JoinHandle<Result<Type>> join) -> Task<Result<Type>> {
    Result<Type> outcome = co_await std::move(join);
    co_return outcome;
  }(std::move(*joined)));
}

Result<Type> Graph::execute_blocking(const Graph& graph, const Context& context,
                                     const Handle& handle, const std::function<bool()>& interrupted,
                                     std::chrono::milliseconds look) {
  if (context.thread_pool().on_worker_thread()) {
    return internal_error("an execution was waited for on a worker of its own pool");
  }
  std::stop_source cancel;
  auto promised = std::make_shared<std::promise<Result<Type>>>();
  std::future<Result<Type>> outcome = promised->get_future();
  ZB_TRY_VOID(spawn_detached(context.thread_pool(),
                             execute_into(graph, context.with_cancellation(cancel.get_token()),
                                          handle, std::move(promised))));
  // A cancelled execution hands over its end at once: the tools its running nodes hold were
  // told to stop by the request itself, and those nodes finish unobserved.
  while (outcome.wait_for(look) != std::future_status::ready) {
    if (!cancel.stop_requested() && interrupted()) cancel.request_stop();
  }
  Result<Type> value = outcome.get();
  if (cancel.stop_requested()) return fail(errors::Cancelled{});
  return value;
}

}  // namespace zanbrel
