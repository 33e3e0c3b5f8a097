/*
 * Keeps each node's progress in a hash table that uses open addressing with linear probing on the
 * node id's hash. Handle's updates each take the shared record's write lock for a single table
 * access. A status query takes the read lock. The table grows before an insertion would push it
 * past three-quarters full. Growing rehashes every used slot into an array twice as long, with a
 * minimum of 64 slots.
 */
#include "graph/src/handle.hpp"

#include <algorithm>
#include <utility>

namespace zanbrel {

size_t StatusTable::slot_of(u128 node_id) const {
  // The mask works only because the size is a power of two. Probing always ends because the table
  // is never full, so some slot is always unused.
  const size_t mask = slots_.size() - 1;
  size_t at = U128Hash{}(node_id)&mask;
  while (slots_[at].used && slots_[at].id != node_id) at = (at + 1) & mask;
  return at;
}

void StatusTable::grow() {
  std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, slots_.size() * 2)));
  for (Slot& slot : old) {
    if (slot.used) slots_[slot_of(slot.id)] = slot;
  }
}

Status& StatusTable::operator[](u128 node_id) {
  // This check runs before the lookup, so a lookup of an id that already exists can still trigger
  // growth. The first write to an empty table grows it to 64 slots. With 64 slots and used_ at 48,
  // the test is 49*4 = 196 > 192, so the table grows to 128.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  Slot& slot = slots_[slot_of(node_id)];
  if (!slot.used) {
    slot = Slot{node_id, Status{}, true};
    ++used_;
  }
  return slot.status;
}

const Status* StatusTable::find(u128 node_id) const {
  // An empty table would make the mask size-1 wrap around, so this returns early instead of
  // probing.
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(node_id)];
  return slot.used ? &slot.status : nullptr;
}

Handle Handle::create() { return Handle(std::make_shared<Guarded<HandleInternal>>()); }

Result<void> Handle::update_status_state(u128 node_id, NodeState state) const {
  return internal_->write([&](HandleInternal& record) {
    // operator[] makes an entry without progress for a node not seen before.
    record.statuses[node_id].state = state;
  });
}

// If done_id equals running_id, the second write wins and the node ends up Running.
Result<void> Handle::update_status_done_and_running(u128 done_id, u128 running_id) const {
  return internal_->write([&](HandleInternal& record) {
    record.statuses[done_id].state = NodeState::Done;
    record.statuses[running_id].state = NodeState::Running;
  });
}

Result<void> Handle::update_status_percent_done(u128 node_id, float percent_done) const {
  return internal_->write([&](HandleInternal& record) {
    Status& status = record.statuses[node_id];
    status.percent_done = percent_done;
    // A late report must not undo Done.
    if (status.state == NodeState::Pending) status.state = NodeState::Running;
  });
}

Result<std::optional<Status>> Handle::status(u128 node_id) const {
  return internal_->read([&](const HandleInternal& record) -> std::optional<Status> {
    const Status* found = record.statuses.find(node_id);
    if (!found) return std::nullopt;
    return *found;
  });
}

}  // namespace zanbrel
