/*
 * Builds each node's hash and turns it into a cache key. A node hash starts from the node-type id
 * and absorbs its inputs through combining. combining_body additionally hides per-item parameters.
 * resolve copies the stream, appends the bound Input values, and digests the copy, so one hash
 * serves any input map.
 */
#include "graph/src/computation_hash.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

#include "graph/src/value/type.hpp"
#include "kit/src/context.hpp"
#include "kit/src/input_map.hpp"

namespace zanbrel {

ComputationHash ComputationHash::of_node_type(uint64_t node_type_id) {
  ComputationHash hash;
  hash.hasher_.write_u64(node_type_id);
  return hash;
}

ComputationHash ComputationHash::of_input_node(uint64_t node_type_id, u128 own_id) {
  ComputationHash hash = of_node_type(node_type_id);
  hash.insert_input_id(own_id);
  return hash;
}

void ComputationHash::combining(const ComputationHash& other) {
  if (!other.input_ids_.empty()) {
    std::vector<u128> merged;
    merged.reserve(input_ids_.size() + other.input_ids_.size());
    // Both sets are sorted and unique, so the union stays sorted and unique: {1,4} with {2,4}
    // gives {1,2,4}.
    std::ranges::set_union(input_ids_, other.input_ids_, std::back_inserter(merged));
    input_ids_ = std::move(merged);
  }
  hasher_.write_u64(other.digest64());
}

void ComputationHash::combining_body(const ComputationHash& body,
                                     std::span<const u128> parameter_ids) {
  ComputationHash inner = body;
  for (u128 parameter : parameter_ids) {
    auto it = std::ranges::lower_bound(inner.input_ids_, parameter);
    // A parameter the body never reads is skipped and feeds nothing.
    if (it == inner.input_ids_.end() || *it != parameter) continue;
    inner.input_ids_.erase(it);
    // Feeding the id keeps the parameter's identity in the key once its value no longer enters at
    // resolve time.
    inner.hasher_.write_u128(parameter);
  }
  combining(inner);
}

void ComputationHash::insert_input_id(u128 id) {
  auto it = std::ranges::lower_bound(input_ids_, id);
  // An id already present is not inserted twice, keeping the set unique.
  if (it == input_ids_.end() || *it != id) input_ids_.insert(it, id);
}

Result<u128> ComputationHash::resolve(const Context& context) const {
  return resolve(context.input_map());
}

Result<u128> ComputationHash::resolve(const InputMap& inputs) const {
  if (input_ids_.empty()) return hasher_.digest128();
  // The copy leaves this hash untouched, so it can be resolved again against another map.
  Hasher key = hasher_;
  for (u128 id : input_ids_) {
    key.write_u128(id);
    std::shared_ptr<Type> bound = ZB_TRY(inputs.get<Type>(id));
    // The 1 or 0 marker separates an id with a bound value from one with none.
    key.write_u64(bound ? 1 : 0);
    if (bound) bound->hash(key);
  }
  return key.digest128();
}

}  // namespace zanbrel
