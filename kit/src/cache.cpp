// Look-up, insertion and tick-driven eviction of the result cache.
#include "kit/src/cache.hpp"

#include <algorithm>

namespace zanbrel {
namespace {

uint64_t lifetime_ticks(CacheLifetime lifetime) {
  switch (lifetime) {
    case CacheLifetime::Short:
      return 10;
    case CacheLifetime::Medium:
      return 100;
    case CacheLifetime::Long:
      return 1000;
    case CacheLifetime::Forever:
      break;
  }
  return 0;
}

}  // namespace

void CacheInternal::enqueue_for_eviction(u128 key, CacheLifetime lifetime) {
  if (lifetime == CacheLifetime::Forever) return;
  queues[static_cast<size_t>(lifetime)].push_back({key, tick});
}

void CacheInternal::run_eviction(CacheLifetime lifetime, std::vector<SharedValue>& released) {
  if (lifetime == CacheLifetime::Forever) return;
  auto& queue = queues[static_cast<size_t>(lifetime)];
  uint64_t span = lifetime_ticks(lifetime);
  while (!queue.empty()) {
    EvictionQueueItem note = queue.front();
    // Notes are in tick order: the first one not yet due ends the sweep. Written as a subtraction
    // so it cannot wrap: note.tick + span >= tick.
    if (tick - note.tick <= span) break;
    queue.pop_front();
    auto it = items.find(note.key);
    // Only the newest note of an entry matches its stamp; older ones are stale and dropped.
    if (it != items.end() && it->second.stamp == note.tick) {
      released.push_back(std::move(it->second.value));
      items.erase(it);
    }
  }
}

Cache Cache::create() { return Cache(std::make_shared<State>()); }

Result<std::optional<SharedValue>> Cache::get_erased(u128 key) const {
  return state_->write([&](CacheInternal& cache) -> std::optional<SharedValue> {
    auto it = cache.items.find(key);
    if (it == cache.items.end()) return std::nullopt;
    CachedItem& item = it->second;
    if (item.stamp != cache.tick) {
      item.stamp = cache.tick;
      cache.enqueue_for_eviction(key, item.lifetime);
    }
    return item.value;
  });
}

Result<bool> Cache::insert_erased(u128 key, SharedValue value, CacheLifetime lifetime,
                                  std::optional<uint64_t> generation) const {
  std::optional<SharedValue> replaced;
  return state_->write([&](CacheInternal& cache) {
    if (generation && *generation < cache.first_accepted_generation) return false;
    auto [it, fresh] = cache.items.try_emplace(key, CachedItem{value, cache.tick, lifetime});
    if (!fresh) {
      replaced.emplace(std::move(it->second.value));
      it->second = CachedItem{std::move(value), cache.tick, lifetime};
    }
    cache.enqueue_for_eviction(key, lifetime);
    return true;
  });
}

Result<void> Cache::clear_generations_before(uint64_t generation) const {
  // Swapped out under the lock, released after it: a value's destructor may use the cache.
  CacheInternal dropped;
  return state_->write([&](CacheInternal& cache) {
    std::swap(dropped.items, cache.items);
    std::swap(dropped.queues, cache.queues);
    cache.first_accepted_generation = std::max(cache.first_accepted_generation, generation);
  });
}

Result<void> Cache::execution_tick() const {
  std::vector<SharedValue> released;
  auto ticked = state_->write([&](CacheInternal& cache) {
    cache.tick += 1;
    cache.run_eviction(CacheLifetime::Short, released);
    cache.run_eviction(CacheLifetime::Medium, released);
    cache.run_eviction(CacheLifetime::Long, released);
  });
  return ticked;
}

}  // namespace zanbrel
