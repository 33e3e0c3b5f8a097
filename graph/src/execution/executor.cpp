// The executor: plans a graph, starts every node whose inputs are known as a pool task, and
// feeds finished values to the nodes waiting for them.
//
// It runs on whichever thread advances it and only ever suspends (waiting for a message), so a
// nested execution inside a node's run gives its worker back. The channel closes when every
// started task has sent and no node is left waiting (each waiting node holds a sender until it
// starts); the first error message ends the execution, and running tasks finish unobserved.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "graph/src/execution/node_task.hpp"
#include "graph/src/execution/plan.hpp"
#include "graph/src/graph.hpp"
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

// The run phase of one execution over its plan.
class Run {
 public:
  Run(execution::Plan& plan, const Context& context, const Handle& handle,
      execution::MessageSender sender)
      : plan_(plan),
        context_(std::make_shared<const Context>(context)),
        handle_(handle),
        sender_(std::move(sender)),
        remaining_(plan.nodes.size()),
        unstarted_dependents_(plan.nodes.size()),
        values_(plan.nodes.size()),
        pending_senders_(plan.nodes.size()) {
    for (uint32_t i = 0; i < plan.nodes.size(); ++i) {
      execution::PlannedNode& node = plan.nodes[i];
      remaining_[i] = static_cast<uint32_t>(node.dependencies.size());
      unstarted_dependents_[i] = static_cast<uint32_t>(node.dependents.size());
      if (node.cached) values_[i] = std::move(node.cached);
    }
  }

  // Starts every node that waits for nothing, then hands the waiting ones their senders and
  // drops the executor's own.
  Result<void> start_first_wave() {
    for (uint32_t i = 0; i < plan_.nodes.size(); ++i) {
      if (values_[i] || remaining_[i] != 0) continue;
      ZB_TRY_VOID(start(i, *sender_));
    }
    for (uint32_t i = 0; i < plan_.nodes.size(); ++i) {
      if (!values_[i] && remaining_[i] != 0) pending_senders_[i].emplace(*sender_);
    }
    sender_.reset();
    return {};
  }

  // Stores a finished node's value and starts the dependents it made ready. A stream read by
  // more than one slot of the graph fails here, before any reader could take it over.
  Result<void> finish(uint32_t node, Type value) {
    if (value.is_stream() && plan_.nodes[node].readers > 1)
      return fail(errors::StreamHadMultipleDependencies{});
    values_[node] = std::move(value);
    for (uint32_t dependent : plan_.nodes[node].dependents) {
      if (--remaining_[dependent] != 0) continue;
      execution::MessageSender sender = std::move(*pending_senders_[dependent]);
      pending_senders_[dependent].reset();
      ZB_TRY_VOID(start(dependent, std::move(sender)));
    }
    return {};
  }

  // Every other planned node is an input of the root, directly or not, and every started task
  // sends one message before it lets its sender go; so the channel closes only after the root's
  // value has arrived (or the root was answered by the cache).
  Type root_value() { return std::move(values_[0].value()); }

 private:
  Result<void> start(uint32_t index, execution::MessageSender sender) {
    const execution::PlannedNode& node = plan_.nodes[index];
    std::vector<Type> inputs;
    inputs.reserve(node.needed_inputs.size());
    for (uint32_t input : node.needed_inputs) inputs.push_back(*values_[input]);
    // A value nobody still waits for is released now, not at the end.
    for (uint32_t input : node.dependencies) {
      if (--unstarted_dependents_[input] == 0 && input != 0) values_[input].reset();
    }
    return execution::run_node(context_, node.graph, node.cache_key, index, std::move(inputs),
                               handle_, std::move(sender));
  }

  execution::Plan& plan_;
  std::shared_ptr<const Context> context_;  // shared by this execution's node tasks
  const Handle& handle_;
  std::optional<execution::MessageSender> sender_;
  std::vector<uint32_t> remaining_;
  std::vector<uint32_t> unstarted_dependents_;
  std::vector<std::optional<Type>> values_;
  std::vector<std::optional<execution::MessageSender>> pending_senders_;
};

}  // namespace

Task<Result<Type>> Graph::execute(Graph graph, Context context, Handle handle) {
  // Declared first, so it fires last: after the plan, the channel and every sender are gone.
  TickGuard tick(context);
  Result<execution::Plan> planned = execution::create_dependency_map(graph, context, handle);
  if (!planned) co_return std::unexpected(std::move(planned).error());
  execution::Plan& plan = *planned;
  // Graphs are immutable and made from their inputs, so the plan has no cycle: every node that
  // must run becomes ready once its inputs have run.
  execution::reverse(plan);

  auto [sender, receiver] = Channel<execution::NodeMessage>::create(1);
  Run run(plan, context, handle, std::move(sender));
  ZB_CO_TRY_VOID(run.start_first_wave());
  while (true) {
    std::optional<execution::NodeMessage> message = co_await receiver.recv();
    if (!message) break;
    if (!message->outcome) co_return std::unexpected(std::move(message->outcome).error());
    ZB_CO_TRY_VOID(run.finish(message->node, std::move(*message->outcome)));
  }
  co_return run.root_value();
}

Result<Type> Graph::execute_blocking(const Graph& graph, const Context& context,
                                     const Handle& handle) {
  // The executor runs as a pool task, so waking it for each message stays among the workers.
  Result<JoinHandle<Result<Type>>> joined =
      spawn(context.thread_pool(), execute(graph, context, handle));
  if (!joined) return std::unexpected(std::move(joined).error());
  return block_on([](JoinHandle<Result<Type>> join) -> Task<Result<Type>> {
    Result<Type> outcome = co_await std::move(join);
    co_return outcome;
  }(std::move(*joined)));
}

}  // namespace zanbrel
