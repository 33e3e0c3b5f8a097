// Look-up, insertion, and eviction by ticks and by bytes of the result cache.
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
    // Only the newest note of an entry matches its stamp; older ones are stale and dropped, as
    // are the notes of entries the byte budget already removed.
    if (it != items.end() && it->second.stamp == note.tick) remove(it, released);
  }
}

void CacheInternal::store(u128 key, SharedValue value, CacheLifetime lifetime, uint64_t value_bytes,
                          std::vector<SharedValue>& released) {
  if (auto it = items.find(key); it != items.end()) remove(it, released);
  const bool expires = lifetime != CacheLifetime::Forever;
  if (expires && value_bytes > budget) {
    // Keeping it would evict everything else and then itself.
    released.push_back(std::move(value));
    return;
  }
  CachedItem item{std::move(value), tick, lifetime};
  if (expires) {
    item.bytes = value_bytes;
    item.recent = recency.insert(recency.end(), key);
    bytes += value_bytes;
  }
  items.emplace(key, std::move(item));
  enqueue_for_eviction(key, lifetime);
  // The new entry is the most recent and fits the budget alone, so it is never the one to go.
  while (bytes > budget) remove(items.find(recency.front()), released);
}

void CacheInternal::touch(CachedItem& item) {
  if (item.lifetime != CacheLifetime::Forever) recency.splice(recency.end(), recency, item.recent);
}

void CacheInternal::remove(Items::iterator it, std::vector<SharedValue>& released) {
  CachedItem& item = it->second;
  if (item.lifetime != CacheLifetime::Forever) {
    bytes -= item.bytes;
    recency.erase(item.recent);
  }
  released.push_back(std::move(item.value));
  items.erase(it);
}

Cache Cache::create(uint64_t budget) {
  auto state = std::make_shared<State>();
  (void)state->write([budget](CacheInternal& cache) { cache.budget = budget; });
  return Cache(std::move(state));
}

Result<std::optional<SharedValue>> Cache::get_erased(u128 key) const {
  return state_->write([&](CacheInternal& cache) -> std::optional<SharedValue> {
    auto it = cache.items.find(key);
    if (it == cache.items.end()) return std::nullopt;
    CachedItem& item = it->second;
    if (item.stamp != cache.tick) {
      item.stamp = cache.tick;
      cache.enqueue_for_eviction(key, item.lifetime);
    }
    cache.touch(item);
    return item.value;
  });
}

Result<bool> Cache::insert_erased(u128 key, SharedValue value, CacheLifetime lifetime,
                                  uint64_t bytes, std::optional<uint64_t> generation) const {
  // Declared before the section, so what it lets go of is released after unlocking.
  std::vector<SharedValue> released;
  return state_->write([&](CacheInternal& cache) {
    if (generation && *generation < cache.first_accepted_generation) return false;
    cache.store(key, std::move(value), lifetime, bytes, released);
    return true;
  });
}

Result<Cache::Usage> Cache::usage() const {
  return state_->read([](const CacheInternal& cache) {
    return Usage{static_cast<uint64_t>(std::min<u128>(cache.bytes, UINT64_MAX)), cache.budget};
  });
}

Result<void> Cache::clear_generations_before(uint64_t generation) const {
  // Swapped out under the lock, released after it: a value's destructor may use the cache.
  CacheInternal dropped;
  return state_->write([&](CacheInternal& cache) {
    std::swap(dropped.items, cache.items);
    std::swap(dropped.queues, cache.queues);
    std::swap(dropped.recency, cache.recency);
    cache.bytes = 0;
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
