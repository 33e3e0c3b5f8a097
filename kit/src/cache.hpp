// The result cache: a context's memo across executions, mapping 128-bit keys to shared values of
// any type. Entries expire by lifetime class after going unused for a number of execution ticks.
//
// Values that may hold objects of the GPU device are stored with the number of the device
// generation they were made on. When the device is replaced, the cache is emptied and refuses
// from then on every value of an earlier generation, so a result finished on the lost device
// after the emptying cannot come back in.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/shared_value.hpp"

namespace zanbrel {

// How many ticks an entry may go unused before it is dropped.
enum class CacheLifetime : uint8_t {
  Short = 0,    // 10 ticks
  Medium = 1,   // 100 ticks: node results, glyph outlines
  Long = 2,     // 1000 ticks: video players
  Forever = 3,  // never evicted: per-context singletons of the renderer
};

struct CachedItem {
  SharedValue value;
  uint64_t stamp;  // tick at which the entry was stored or last looked up
  CacheLifetime lifetime;
};

// A note that the entry under `key` was stamped at `tick`; stale once the entry is restamped.
struct EvictionQueueItem {
  u128 key;
  uint64_t tick;
};

struct CacheInternal {
  std::unordered_map<u128, CachedItem, U128Hash> items;
  // One queue per expiring class, notes in tick order.
  std::array<std::deque<EvictionQueueItem>, 3> queues;
  uint64_t tick = 0;
  uint64_t first_accepted_generation = 0;

  void enqueue_for_eviction(u128 key, CacheLifetime lifetime);
  // Removes the due entries of one class; their values are moved into `released` so the caller
  // drops them after unlocking.
  void run_eviction(CacheLifetime lifetime, std::vector<SharedValue>& released);
};

// Shared handle: copies refer to one cache, and const handles may use it fully. Every operation
// takes the lock exclusively (look-ups restamp entries). Values are released outside the lock, so a
// value's destructor may use the cache again.
class Cache {
 public:
  static Cache create();

  // The value under `key` when it was stored as a T, else null. A present entry is refreshed
  // whatever its type. LockFailed when the lock is poisoned.
  template <class T>
  Result<std::shared_ptr<T>> get(u128 key) const {
    auto found = ZB_TRY(get_erased(key));
    if (!found) return nullptr;
    return found->template get<T>();
  }

  // Stores `value` stamped with the current tick, replacing any entry under `key`. On failure
  // the cache is unchanged and its reference to `value` is dropped.
  template <class T>
  Result<void> insert(u128 key, std::shared_ptr<T> value, CacheLifetime lifetime) const {
    ZB_TRY_VOID(insert_erased(key, SharedValue::of(std::move(value)), lifetime, std::nullopt));
    return {};
  }
  // Stores `value`, made on device generation `generation`, as insert does; false, and nothing
  // stored, when that generation was replaced (see clear_generations_before).
  template <class T>
  Result<bool> insert_made_on(uint64_t generation, u128 key, std::shared_ptr<T> value,
                              CacheLifetime lifetime) const {
    return insert_erased(key, SharedValue::of(std::move(value)), lifetime, generation);
  }

  // Advances the tick and evicts the due entries of the Short, Medium and Long classes.
  Result<void> execution_tick() const;

  // Drops every entry of every class, Forever included, and from then on refuses values made on
  // a generation below `generation`; the tick goes on. One step under the lock, so no value of
  // an earlier generation gets in between. LockFailed when the lock is poisoned.
  Result<void> clear_generations_before(uint64_t generation) const;

  // Copies share one cache; tells whether two handles do.
  bool shares_with(const Cache& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  using State = Guarded<CacheInternal>;
  explicit Cache(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Result<std::optional<SharedValue>> get_erased(u128 key) const;
  // True when stored: always without a generation, else when it is still accepted.
  Result<bool> insert_erased(u128 key, SharedValue value, CacheLifetime lifetime,
                             std::optional<uint64_t> generation) const;

  std::shared_ptr<State> state_;
};

}  // namespace zanbrel
