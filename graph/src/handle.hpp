// The progress record of one execution: per node id, whether the node runs or is done and how far
// it reported to have got. Planning and node tasks write it from many threads at once; nothing in
// the engine reads it back.
//
// Copies share one record behind a reader-writer lock; each update holds the write lock for one
// lookup and one insertion. A poisoned lock fails every later operation with LockFailed and
// changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/int128.hpp"

namespace zanbrel {

enum class NodeState : uint8_t {
  Pending = 0,  // never written by the engine: a progress report turns it into Running
  Running = 1,
  Done = 2,
};

struct Status {
  NodeState state = NodeState::Pending;
  std::optional<float> percent_done;  // as the node reported it; absent until it does

  friend bool operator==(const Status&, const Status&) = default;
};

// The entries by node id, in one array with open addressing: an execution marks every node it
// runs, and a heap node per entry (made on one worker, freed on another) cost more than the mark.
class StatusTable {
 public:
  // The node's entry, made Pending without progress when it has none.
  Status& operator[](u128 node_id);
  const Status* find(u128 node_id) const;

 private:
  struct Slot {
    u128 id = 0;
    Status status;
    bool used = false;
  };
  // The slot holding `node_id`, or the free slot where it would go.
  size_t slot_of(u128 node_id) const;
  void grow();

  std::vector<Slot> slots_;  // empty, or a power of two long and never more than 3/4 full
  size_t used_ = 0;
};

struct HandleInternal {
  StatusTable statuses;
};

class Handle {
 public:
  // A new record with no entries.
  static Handle create();

  // Sets the node's state, keeping any progress it reported; a new entry has no progress.
  Result<void> update_status_state(u128 node_id, NodeState state) const;
  // Marks one node Done and the next Running under a single lock: what a task that goes straight
  // on from one node to the next writes, at half the locking.
  Result<void> update_status_done_and_running(u128 done_id, u128 running_id) const;
  // Records the node's progress; a node not yet running becomes Running, a Done node stays Done.
  Result<void> update_status_percent_done(u128 node_id, float percent_done) const;

  // The node's entry, or nothing when it has none.
  Result<std::optional<Status>> status(u128 node_id) const;

  // Copies share one record; tells whether two handles do.
  bool shares_with(const Handle& other) const { return internal_ == other.internal_; }

  void poison_for_testing() { internal_->poison(); }

 private:
  explicit Handle(std::shared_ptr<Guarded<HandleInternal>> internal)
      : internal_(std::move(internal)) {}
  std::shared_ptr<Guarded<HandleInternal>> internal_;
};

}  // namespace zanbrel
