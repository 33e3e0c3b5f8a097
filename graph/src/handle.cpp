#include "graph/src/handle.hpp"

namespace zanbrel {

Handle Handle::create() { return Handle(std::make_shared<Guarded<HandleInternal>>()); }

Result<void> Handle::update_status_state(u128 node_id, NodeState state) const {
  return internal_->write([&](HandleInternal& record) {
    // operator[] makes an entry without progress for a node not seen before.
    record.statuses[node_id].state = state;
  });
}

Result<void> Handle::update_status_done_and_running(u128 done_id, u128 running_id) const {
  return internal_->write([&](HandleInternal& record) {
    record.statuses[done_id].state = NodeState::Done;
    record.statuses[running_id].state = NodeState::Running;
  });
}

Result<void> Handle::update_status_percent_done(u128 node_id, float percent_done) const {
  return internal_->write([&](HandleInternal& record) {
    auto [it, inserted] =
        record.statuses.try_emplace(node_id, Status{NodeState::Running, percent_done});
    if (inserted) return;
    Status& status = it->second;
    status.percent_done = percent_done;
    // A late report must not undo Done.
    if (status.state == NodeState::Pending) status.state = NodeState::Running;
  });
}

Result<std::optional<Status>> Handle::status(u128 node_id) const {
  return internal_->read([&](const HandleInternal& record) -> std::optional<Status> {
    auto it = record.statuses.find(node_id);
    if (it == record.statuses.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace zanbrel
