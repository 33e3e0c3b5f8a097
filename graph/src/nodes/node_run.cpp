// The run table: one synchronous or asynchronous run per node kind, read without locks.
#include "graph/src/nodes/node_run.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>

#include "graph/src/generated/node_runs.hpp"

namespace zanbrel {

namespace {

// Every entry starts with this run. node_run_is_registered compares against its address, and the
// message takes the kind's name from the node's info.
Result<Type> not_built(const GraphNode& node, NodeRun&) {
  return internal_error(fmt::format("Node kind {} is not built yet", node.info().name));
}

struct Entry {
  std::atomic<SyncNodeRunFn> sync{&not_built};
  std::atomic<AsyncNodeRunFn> async{nullptr};
};

std::array<Entry, kNodeKindCount>& raw_table() {
  static std::array<Entry, kNodeKindCount> table;
  return table;
}

// Set while register_core_node_runs runs, so its own registrations do not wait for it.
thread_local bool registering_core = false;

// The first call on any thread installs the core runs once, and other threads wait in call_once
// until that ends. On the installing thread, registering_core skips call_once, because its
// registrations call back into table and a flag may not be re-entered.
std::array<Entry, kNodeKindCount>& table() {
  static std::once_flag once;
  if (!registering_core) {
    std::call_once(once, [] {
      registering_core = true;
      register_core_node_runs();
      registering_core = false;
    });
  }
  return raw_table();
}

Entry& entry(NodeKind kind) { return table()[static_cast<size_t>(kind)]; }

void store(NodeKind kind, SyncNodeRunFn sync, AsyncNodeRunFn async) {
  Entry& e = entry(kind);
  // Async first: a reader that sees the new sync pointer as null must find the async one.
  e.async.store(async, std::memory_order_release);
  e.sync.store(sync, std::memory_order_release);
}

}  // namespace

void set_node_run(NodeKind kind, SyncNodeRunFn run) { store(kind, run, nullptr); }
void set_node_run(NodeKind kind, AsyncNodeRunFn run) { store(kind, nullptr, run); }
void clear_node_run(NodeKind kind) { store(kind, &not_built, nullptr); }

// An async run stores a null sync pointer, so it also counts as registered.
bool node_run_is_registered(NodeKind kind) {
  return entry(kind).sync.load(std::memory_order_acquire) != &not_built;
}

SyncNodeRunFn sync_node_run(NodeKind kind) {
  return entry(kind).sync.load(std::memory_order_acquire);
}

Task<Result<Type>> run_node_kind(const GraphNode& node, NodeRun& run) {
  Entry& e = entry(node.kind());
  // A non-null sync pointer wins, and the coroutine then returns without ever suspending.
  if (SyncNodeRunFn sync = e.sync.load(std::memory_order_acquire)) co_return sync(node, run);
  AsyncNodeRunFn async = e.async.load(std::memory_order_acquire);
  // This acquire load pairs with store's release order, so after a null sync load the async
  // pointer written just before it is seen.
  Result<Type> outcome = co_await async(node, run);
  co_return outcome;
}

// Both pointers are saved before installing, so the destructor restores either form. Nested scopes
// for one kind must end in reverse order to leave the original run.
ScopedNodeRun::ScopedNodeRun(NodeKind kind, SyncNodeRunFn run)
    : kind_(kind),
      previous_sync_(entry(kind).sync.load(std::memory_order_acquire)),
      previous_async_(entry(kind).async.load(std::memory_order_acquire)) {
  set_node_run(kind, run);
}

ScopedNodeRun::ScopedNodeRun(NodeKind kind, AsyncNodeRunFn run)
    : kind_(kind),
      previous_sync_(entry(kind).sync.load(std::memory_order_acquire)),
      previous_async_(entry(kind).async.load(std::memory_order_acquire)) {
  set_node_run(kind, run);
}

ScopedNodeRun::~ScopedNodeRun() { store(kind_, previous_sync_, previous_async_); }

}  // namespace zanbrel
