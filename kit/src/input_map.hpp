// The values bound to graph Input nodes for one evaluation: a fixed map from 128-bit key to a
// shared value of any type, shared by every copy of a context.
#pragma once

#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/shared_value.hpp"

namespace zanbrel {

using InputBindings = std::unordered_map<u128, SharedValue, U128Hash>;

class InputMap {
 public:
  // An empty map.
  static InputMap create();
  // A map holding exactly these bindings; its content never changes afterwards.
  static InputMap from_bindings(InputBindings bindings);

  // The value bound to `key` when it was bound as a T; null when unbound or bound to another
  // type; LockFailed when the map's lock is poisoned.
  template <class T>
  Result<std::shared_ptr<T>> get(u128 key) const {
    return state_->read([&](const InputBindings& bindings) -> std::shared_ptr<T> {
      auto it = bindings.find(key);
      if (it == bindings.end()) return nullptr;
      return it->second.get<T>();
    });
  }

  // Copies share one map; tells whether two handles do.
  bool shares_with(const InputMap& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  explicit InputMap(std::shared_ptr<Guarded<InputBindings>> state) : state_(std::move(state)) {}
  std::shared_ptr<Guarded<InputBindings>> state_;
};

}  // namespace zanbrel
