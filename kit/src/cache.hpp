// The result cache: a context's memo across executions, mapping 128-bit keys to shared values of
// any type. Entries expire by lifetime class after going unused for a number of execution ticks.
//
// The entries that expire are also bounded by bytes: each counts what its value holds (see
// cached_bytes), and when an insert takes their total over the cache's budget, the least recently
// used go until the total is within it again. A value larger than the whole budget is not kept.
// Entries of the Forever class are neither counted nor evicted by bytes: they are the renderer's
// per-context singletons, whose memory other budgets bound. Whoever holds an evicted value keeps
// it; the cache only lets go of its own reference, and a result that went is computed again.
//
// Values that may hold objects of the GPU device are stored with the number of the device
// generation they were made on. When the device is replaced, the cache is emptied and refuses
// from then on every value of an earlier generation, so a result finished on the lost device
// after the emptying cannot come back in.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/saturating.hpp"
#include "kit/src/shared_value.hpp"

namespace zanbrel {

// How many ticks an entry may go unused before it is dropped.
enum class CacheLifetime : uint8_t {
  Short = 0,    // 10 ticks
  Medium = 1,   // 100 ticks: node results, glyph outlines
  Long = 2,     // 1000 ticks: video players
  Forever = 3,  // never evicted: per-context singletons of the renderer
};

// A value that tells the bytes it keeps alive beyond its own object: its pixels, texts, textures
// and the items of its collections.
template <class T>
concept CountsHeldBytes = requires(const T& value) {
  { value.held_bytes() } -> std::convertible_to<uint64_t>;
};

// What an entry holding `value` counts against the byte budget: the object itself, and what it
// says it holds when it can tell. Values keep that count as they are made, so this costs the same
// for a value of any size.
template <class T>
uint64_t cached_bytes(const T& value) {
  if constexpr (CountsHeldBytes<T>) {
    return saturating_add(sizeof(T), value.held_bytes());
  } else {
    return sizeof(T);
  }
}

// Keys of the expiring entries, least recently used first.
using RecencyOrder = std::list<u128>;

struct CachedItem {
  SharedValue value;
  uint64_t stamp;  // tick at which the entry was stored or last looked up
  CacheLifetime lifetime;
  uint64_t bytes = 0;               // counted against the budget; 0 for the Forever class
  RecencyOrder::iterator recent{};  // the entry's place in the order; unused for Forever
};

// A note that the entry under `key` was stamped at `tick`; stale once the entry is restamped.
struct EvictionQueueItem {
  u128 key;
  uint64_t tick;
};

struct CacheInternal {
  using Items = std::unordered_map<u128, CachedItem, U128Hash>;

  Items items;
  // One queue per expiring class, notes in tick order.
  std::array<std::deque<EvictionQueueItem>, 3> queues;
  RecencyOrder recency;
  // Of the expiring entries. At most the budget between operations, and an entry is at most the
  // budget too, so in 128 bits the sum of the two cannot wrap.
  u128 bytes = 0;
  uint64_t budget = UINT64_MAX;
  uint64_t tick = 0;
  uint64_t first_accepted_generation = 0;

  void enqueue_for_eviction(u128 key, CacheLifetime lifetime);
  // Removes the due entries of one class; their values are moved into `released` so the caller
  // drops them after unlocking.
  void run_eviction(CacheLifetime lifetime, std::vector<SharedValue>& released);
  // Stores `value` as the most recent entry under `key`, its earlier value moved into
  // `released`, then evicts the least recently used while the bytes exceed the budget. A value
  // larger than the whole budget is not stored, and the key is left without an entry.
  void store(u128 key, SharedValue value, CacheLifetime lifetime, uint64_t value_bytes,
             std::vector<SharedValue>& released);
  // Makes the entry the most recently used.
  void touch(CachedItem& item);
  // Removes the entry, moving its value into `released`.
  void remove(Items::iterator it, std::vector<SharedValue>& released);
};

// Shared handle: copies refer to one cache, and const handles may use it fully. Every operation
// but usage takes the lock exclusively (look-ups restamp entries and make them most recent). Values
// are released outside the lock, so a value's destructor may use the cache again.
class Cache {
 public:
  // An empty cache whose expiring entries take at most `budget` bytes.
  static Cache create(uint64_t budget = UINT64_MAX);

  // The value under `key` when it was stored as a T, else null. A present entry is refreshed
  // whatever its type. LockFailed when the lock is poisoned.
  template <class T>
  Result<std::shared_ptr<T>> get(u128 key) const {
    auto found = ZB_TRY(get_erased(key));
    if (!found) return nullptr;
    return found->template get<T>();
  }

  // Stores `value` stamped with the current tick as the most recently used entry, replacing any
  // entry under `key`, and evicts by bytes as the budget asks. Its bytes are counted here, before
  // the lock is taken. On failure the cache is unchanged and its reference to `value` is dropped.
  template <class T>
  Result<void> insert(u128 key, std::shared_ptr<T> value, CacheLifetime lifetime) const {
    const uint64_t bytes = value ? cached_bytes(*value) : 0;
    ZB_TRY_VOID(
        insert_erased(key, SharedValue::of(std::move(value)), lifetime, bytes, std::nullopt));
    return {};
  }
  // Stores `value`, made on device generation `generation`, as insert does; false, and nothing
  // stored, when that generation was replaced (see clear_generations_before).
  template <class T>
  Result<bool> insert_made_on(uint64_t generation, u128 key, std::shared_ptr<T> value,
                              CacheLifetime lifetime) const {
    const uint64_t bytes = value ? cached_bytes(*value) : 0;
    return insert_erased(key, SharedValue::of(std::move(value)), lifetime, bytes, generation);
  }

  // Advances the tick and evicts the due entries of the Short, Medium and Long classes.
  Result<void> execution_tick() const;

  // Drops every entry of every class, Forever included, and from then on refuses values made on
  // a generation below `generation`; the tick goes on. One step under the lock, so no value of
  // an earlier generation gets in between. LockFailed when the lock is poisoned.
  Result<void> clear_generations_before(uint64_t generation) const;

  // Bytes of the expiring entries, and the most they may take.
  struct Usage {
    uint64_t bytes = 0;
    uint64_t budget = 0;
  };
  Result<Usage> usage() const;

  // Copies share one cache; tells whether two handles do.
  bool shares_with(const Cache& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  using State = Guarded<CacheInternal>;
  explicit Cache(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Result<std::optional<SharedValue>> get_erased(u128 key) const;
  // True unless the value's generation was refused; a value larger than the whole budget is
  // accepted and let go at once, as if evicted.
  Result<bool> insert_erased(u128 key, SharedValue value, CacheLifetime lifetime, uint64_t bytes,
                             std::optional<uint64_t> generation) const;

  std::shared_ptr<State> state_;
};

}  // namespace zanbrel
