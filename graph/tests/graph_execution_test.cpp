// The executor: planning against the result cache, one run per node, first-error abort, Null
// inputs, ticks, nested executions on a small pool, and graphs holding two records with one id.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/execution/plan.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

// Counting runs installed over a few kinds for the length of a test: Abs (not cached) and
// Bounds2fWidth (cached) both yield their input plus one and count their runs.
std::atomic<int> g_plain_runs{0};
std::atomic<int> g_cached_runs{0};
std::atomic<int> g_slow_ms{0};

Result<Type> plain_counting(const GraphNode&, NodeRun& r) {
  ++g_plain_runs;
  float v = ZB_TRY(r.input<TypeKind::Float>(0));
  return Type::make<TypeKind::Float>(v + 1);
}
Result<Type> cached_counting(const GraphNode&, NodeRun& r) {
  if (int ms = g_slow_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  ++g_cached_runs;
  float v = ZB_TRY(r.input<TypeKind::Float>(0));
  return Type::make<TypeKind::Float>(v + 1);
}
Result<Type> failing(const GraphNode&, NodeRun&) { return invalid_input("node failed on purpose"); }
Result<Type> slow_pi(const GraphNode&, NodeRun&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_ms.load()));
  return Type::make<TypeKind::Float>(3);
}

// Runs a task on this thread up to its first wait and holds it there; dropping the holder
// abandons the task, as an owner that goes away mid-wait would.
struct Held {
  struct promise_type {
    Held get_return_object() {
      return Held{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  explicit Held(std::coroutine_handle<promise_type> h) : handle(h) {}
  Held(Held&& other) noexcept : handle(std::exchange(other.handle, {})) {}
  ~Held() {
    if (handle) handle.destroy();
  }
  bool finished() const { return handle.done(); }
  std::coroutine_handle<promise_type> handle;
};
Held hold(Task<Result<Type>> task) { (void)co_await std::move(task); }

class Execution : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmpdir_ = new PrivateTmpdir;
    ContextOptions options;
    options.workers = 2;
    auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
    ASSERT_TRUE(made) << made.error().message();
    context_ = new Context(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete context_;
    delete tmpdir_;
  }
  void SetUp() override {
    g_plain_runs = 0;
    g_cached_runs = 0;
    g_slow_ms = 0;
  }

  // Graphs of the counting kinds; the Bounds2fWidth slot holds a float here, which the counting
  // run accepts.
  static Graph plain(const Graph& input) { return Graph::abs(input); }
  static Graph cached(const Graph& input) { return Graph::bounds2f_width(input); }

  static Result<Type> execute(const Graph& graph, const Handle& handle = Handle::create()) {
    return Graph::execute_blocking(graph, *context_, handle);
  }
  static float value_of(const Graph& graph) {
    Result<Type> result = execute(graph);
    EXPECT_TRUE(result) << result.error().message();
    return result ? result->as_float().value_or(-1000) : -1000;
  }
  static std::string error_of(const Graph& graph) {
    Result<Type> result = execute(graph);
    return result ? "(no error)" : result.error().message();
  }

  // How many times `run` advances the execution tick: 0, 1, or 2 for "two or more". A probe
  // entry of the 10-tick class is evicted on the 11th tick after it was stored.
  static int ticks_of(const std::function<void()>& run) {
    auto probe_present_after = [&](int manual_ticks) {
      const u128 key = Graph::random_id();
      EXPECT_TRUE(
          context_->result_cache().insert(key, std::make_shared<int>(1), CacheLifetime::Short));
      run();
      for (int i = 0; i < manual_ticks; ++i) EXPECT_TRUE(context_->execution_tick());
      return context_->result_cache().get<int>(key).value() != nullptr;
    };
    if (probe_present_after(10)) return 0;
    return probe_present_after(9) ? 1 : 2;
  }

  ScopedNodeRun plain_run_{NodeKind::Abs, &plain_counting};
  ScopedNodeRun cached_run_{NodeKind::Bounds2fWidth, &cached_counting};
  ScopedNodeRun failing_run_{NodeKind::FloatSquareRoot, &failing};

  static inline PrivateTmpdir* tmpdir_ = nullptr;
  static inline Context* context_ = nullptr;
};

TEST_F(Execution, OneNodeAndAChainEvaluate) {
  EXPECT_EQ(value_of(Graph::float_constant(2.5f)), 2.5f);
  Graph one = Graph::float_constant(1);
  EXPECT_EQ(value_of(Graph::float_add(Graph::float_add(one, one), one)), 3.0f);
  Result<Type> null = execute(Graph::null_value());
  ASSERT_TRUE(null);
  EXPECT_EQ(null->kind(), TypeKind::Null);
}

TEST_F(Execution, ASharedInputRunsOnceAndEveryUserGetsItsValue) {
  Graph shared = plain(Graph::float_constant(1));
  Graph diamond =
      Graph::float_add(Graph::float_add(shared, shared), Graph::float_add(shared, Graph::pi()));
  EXPECT_FLOAT_EQ(value_of(diamond), 2 + 2 + 2 + 3.14159265f);
  EXPECT_EQ(g_plain_runs, 1);

  // Separately built twins are two nodes: both run.
  Graph twins = Graph::float_add(plain(Graph::float_constant(1)), plain(Graph::float_constant(1)));
  EXPECT_EQ(value_of(twins), 4.0f);
  EXPECT_EQ(g_plain_runs, 3);
}

TEST_F(Execution, ACachedRootSpawnsNothingAndTicksOnce) {
  Graph root = cached(Graph::float_constant(40));
  EXPECT_EQ(value_of(root), 41.0f);
  EXPECT_EQ(g_cached_runs, 1);

  Handle handle = Handle::create();
  Result<execution::Plan> plan = execution::create_dependency_map(root, *context_, handle);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->nodes.size(), 1u);
  EXPECT_TRUE(plan->nodes[0].cached.has_value());
  EXPECT_EQ(handle.status(root.id()).value()->state, NodeState::Done);

  EXPECT_EQ(ticks_of([&] { EXPECT_EQ(value_of(root), 41.0f); }), 1);
  EXPECT_EQ(g_cached_runs, 1);
  // A kind that is not cached runs in every execution.
  Graph uncached = plain(Graph::float_constant(1));
  value_of(uncached);
  value_of(uncached);
  EXPECT_EQ(g_plain_runs, 2);
}

TEST_F(Execution, PlanningPrunesAtCacheHitsAndLeavesIfBranchesToTheRun) {
  Graph one = Graph::float_constant(1);
  Graph hit = cached(Graph::float_add(one, one));
  ASSERT_EQ(value_of(hit), 3.0f);
  Graph root = Graph::float_add(hit, hit);
  Result<execution::Plan> plan =
      execution::create_dependency_map(root, *context_, Handle::create());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->nodes.size(), 2u);  // the root, and the hit without anything below it
  EXPECT_TRUE(plan->nodes[0].dependencies.empty());
  EXPECT_EQ(plan->nodes[0].needed_inputs.size(), 2u);

  Graph condition = Graph::bool_constant(true);
  Graph choice = Graph::if_(condition, one, Graph::float_square_root(one));
  Result<execution::Plan> if_plan =
      execution::create_dependency_map(choice, *context_, Handle::create());
  ASSERT_TRUE(if_plan);
  ASSERT_EQ(if_plan->nodes.size(), 2u);
  EXPECT_NE(if_plan->find(condition), nullptr);
  // The failing branch is never evaluated.
  EXPECT_EQ(value_of(choice), 1.0f);
  EXPECT_EQ(error_of(Graph::if_(Graph::bool_constant(false), one, Graph::float_square_root(one))),
            "Invalid input: node failed on purpose");
  EXPECT_EQ(error_of(Graph::if_(Graph::int_constant(1), one, one)),
            "Invalid input: expected type Bool");
}

TEST_F(Execution, NullInputsFailBeforeTheRun) {
  Graph add = Graph::float_add(plain(Graph::float_constant(1)), Graph::null_value());
  EXPECT_EQ(error_of(add), "Null input found at index 1 for node type 1165822526 in graph " +
                               to_decimal(add.id()));
  // A removed input turns into Null the same way.
  Graph x = Graph::float_constant(1);
  Graph g = Graph::abs(Graph::float_add(x, x));
  Graph edited = g.removing(x.id()).value();
  const Graph& inner = edited.node().get<nodes::Abs>().number;
  EXPECT_EQ(error_of(edited), "Null input found at index 0 for node type 1165822526 in graph " +
                                  to_decimal(inner.id()));
}

TEST_F(Execution, TheFirstErrorEndsTheRunWhileACachedSiblingStillStores) {
  g_slow_ms = 50;
  Graph slow = cached(Graph::float_constant(7));
  Graph root = Graph::float_add(Graph::float_square_root(Graph::pi()), slow);
  EXPECT_EQ(error_of(root), "Invalid input: node failed on purpose");
  EXPECT_EQ(ticks_of([&] { EXPECT_FALSE(execute(root).has_value()); }), 1);
  // The sibling finishes on its own and its value reaches the cache.
  for (int i = 0; i < 200 && g_cached_runs < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int runs = g_cached_runs;
  EXPECT_GE(runs, 1);
  g_slow_ms = 0;
  EXPECT_EQ(value_of(slow), 8.0f);
  EXPECT_EQ(g_cached_runs, runs);
}

TEST_F(Execution, NestedExecutionsDoNotHoldTheirWorkers) {
  // Each If waits for its branch's execution; with two workers, holding them would deadlock.
  Graph yes = Graph::bool_constant(true);
  Graph nested = Graph::float_constant(1);
  for (int i = 0; i < 12; ++i)
    nested = Graph::if_(yes, Graph::float_add(nested, Graph::float_constant(1)), nested);
  Graph wide = nested;
  for (int i = 0; i < 6; ++i) {
    wide = Graph::float_add(
        wide,
        Graph::if_(yes, Graph::float_add(nested, Graph::float_constant(static_cast<float>(i))),
                   wide));
  }
  EXPECT_EQ(value_of(nested), 13.0f);
  EXPECT_EQ(value_of(wide), 13.0f + 6 * 13.0f + (0 + 1 + 2 + 3 + 4 + 5));
  // Every nested execution ticks for itself. If is cached, so each run gets a new
  // graph: a fresh constant in its branch.
  float fresh = 100;
  EXPECT_EQ(
      ticks_of([&] {
        EXPECT_TRUE(execute(Graph::if_(yes, plain(Graph::float_constant(fresh += 1)), nested)));
      }),
      2);
}

TEST_F(Execution, InputsNeedABindingOfTheirType) {
  Graph input = Graph::input(Manifest::type_definition_float());
  EXPECT_EQ(error_of(input),
            "Invalid input: No input value was provided for graph " + to_decimal(input.id()) + ".");
  InputBindings bindings;
  bindings.emplace(input.id(),
                   SharedValue::of(std::make_shared<Type>(Type::make<TypeKind::Int>(3))));
  Context bound = context_->with_input_map(std::move(bindings));
  Result<Type> wrong = Graph::execute_blocking(input, bound, Handle::create());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Invalid input: Input graph " + to_decimal(input.id()) +
                                         " expected Float, but received Int.");
}

// Edits keep ids: one graph may hold the original and its edited copy side by side.
TEST_F(Execution, TwoRecordsWithOneIdStayApart) {
  Graph x = Graph::float_constant(2);
  Graph g = Graph::float_add(x, Graph::float_constant(3));
  Graph edited = g.replacing(x.id(), Graph::float_constant(10));
  ASSERT_EQ(edited.id(), g.id());
  EXPECT_EQ(value_of(Graph::float_add(g, edited)), 5.0f + 13.0f);

  Graph removed = g.removing(Graph::random_id()).value();
  EXPECT_EQ(value_of(Graph::float_add(g, removed)), 10.0f);
  Graph nulled = g.removing(x.id()).value();
  EXPECT_NE(error_of(Graph::float_add(g, nulled)).find("Null input found at index 0"),
            std::string::npos);
}

TEST_F(Execution, AReplacementHoldingAnAncestorOfTheTargetEvaluates) {
  Graph x = Graph::float_constant(1);
  Graph a = Graph::float_add(x, x);
  Graph root = Graph::float_add(a, Graph::float_constant(1));
  // The replacement contains `a`, an ancestor of x: the result holds two records with a's id.
  Graph replaced = root.replacing(x.id(), Graph::float_add(a, Graph::float_constant(5)));
  EXPECT_EQ(value_of(replaced), (7.0f + 7.0f) + 1.0f);
}

TEST_F(Execution, AStartedNodeIsMarkedAndACompletedOneDone) {
  Handle handle = Handle::create();
  Graph one = Graph::float_constant(1);
  Graph failing_node = Graph::float_square_root(one);
  Result<Type> failed = execute(Graph::float_add(one, failing_node), handle);
  ASSERT_FALSE(failed);
  EXPECT_EQ(handle.status(failing_node.id()).value()->state, NodeState::Running);
  for (int i = 0; i < 100 && !handle.status(one.id()).value(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(handle.status(one.id()).value()->state, NodeState::Done);
}

TEST_F(Execution, APoisonedHandleFailsPlanningOrTheNodeTask) {
  Graph hit = cached(Graph::float_constant(-3));
  ASSERT_EQ(value_of(hit), -2.0f);
  Handle poisoned = Handle::create();
  poisoned.poison_for_testing();
  // Planning marks the hit done; a node task marks its node running.
  for (const Graph& graph : {hit, plain(Graph::float_constant(-3))}) {
    Result<Type> result = execute(graph, poisoned);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Lock failed");
  }
  EXPECT_EQ(ticks_of([&] { EXPECT_FALSE(execute(hit, poisoned).has_value()); }), 1);
}

TEST_F(Execution, APoolThatRefusesTasksEndsTheExecution) {
  ContextOptions options;
  options.workers = 1;
  auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(made) << made.error().message();
  made->thread_pool().shutdown();
  // Driven on this thread, the executor itself runs; starting the node is what fails.
  Result<Type> result = block_on(Graph::execute(Graph::pi(), *made, Handle::create()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Internal error: Executor is shutdown");
}

TEST_F(Execution, AnAbandonedExecutionTicksOnceAndItsTasksFinishUnobserved) {
  ScopedNodeRun slow(NodeKind::Pi, &slow_pi);
  g_slow_ms = 100;
  auto abandon = [&] {
    Held held = hold(
        Graph::execute(Graph::float_add(Graph::pi(), Graph::pi()), *context_, Handle::create()));
    EXPECT_FALSE(held.finished());  // waiting for the slow nodes
  };
  EXPECT_EQ(ticks_of(abandon), 1);
  // The abandoned runs end on their own; their messages go nowhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g_slow_ms = 0;
  EXPECT_EQ(value_of(Graph::float_add(Graph::pi(), Graph::pi())), 6.0f);
}

TEST_F(Execution, AKindWithoutARunNamesItself) {
  ScopedNodeRun missing(NodeKind::FloatCos, static_cast<SyncNodeRunFn>(nullptr));
  clear_node_run(NodeKind::FloatCos);
  EXPECT_EQ(error_of(Graph::float_cos(Graph::pi())),
            "Internal error: Node kind FloatCos is not built yet");
}

}  // namespace
}  // namespace zanbrel
