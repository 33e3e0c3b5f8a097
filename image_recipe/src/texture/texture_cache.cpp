// The rendered-texture cache's lookups, insertions and clean-up.
#include "image_recipe/src/texture/texture_cache.hpp"

#include <utility>

#include "kit/src/hasher.hpp"

namespace zanbrel {

// Runs the key through Hasher and narrows its 64-bit digest to size_t, so bucket choice depends on
// all 64 bits of the key.
size_t ComputationHashKeyHash::operator()(uint64_t key) const {
  Hasher h;
  h.write_u64(key);
  return static_cast<size_t>(h.digest64());
}

// Example: with A→B, B→A and B live, A is not live, so it is marked visited and B is checked next
// and found live (true). The same loop with nothing live returns to A, which is already visited
// (false).
bool computation_reaches_live_cache(uint64_t hash, const EquivalentHashes& equivalent_hashes,
                                    const ComputationHashSet& live) {
  ComputationHashSet visited;
  uint64_t current = hash;
  while (true) {
    // `live` is checked before `visited`, so a starting hash that is itself live answers true
    // without any equivalence.
    if (live.contains(current)) return true;
    if (!visited.insert(current).second) return false;
    auto next = equivalent_hashes.find(current);
    if (next == equivalent_hashes.end()) return false;
    current = next->second;
  }
}

TextureCache TextureCache::create() { return TextureCache(std::make_shared<State>()); }

Result<std::optional<TiledTexture>> TextureCache::get_tiled_texture(const Context& context,
                                                                    uint64_t hash) const {
  // The whole walk, including the pool lookup, runs under the cache mutex. This matches the lock
  // order in which the cache is locked before the pool.
  return state_->write([&](TextureCacheInner& inner) -> Result<std::optional<TiledTexture>> {
    ComputationHashSet visited;
    uint64_t current = hash;
    // A repeated hash ends the loop as a miss. For example, A→B→A with no texture entry stops
    // after two steps.
    while (visited.insert(current).second) {
      auto entry = inner.textures.find(current);
      if (entry != inner.textures.end()) {
        const CachedTiledTexture& cached = entry->second;
        // A pool error leaves the lambda at once and is passed to the caller.
        std::optional<TextureHandle> handle = ZB_TRY(context.get_texture_by_id(cached.texture_id));
        // An entry whose texture is not free ends the lookup here as a miss; the equivalence of
        // `current` is not consulted.
        if (!handle) return std::optional<TiledTexture>();
        return std::optional<TiledTexture>(TiledTexture::from_parts(
            std::make_shared<const TextureHandle>(std::move(*handle)), cached.tiles,
            cached.tiles_buffer, cached.screen_to_texture_transform));
      }
      // Equivalences are followed only from hashes that have no texture entry of their own.
      auto next = inner.equivalent_hashes.find(current);
      if (next == inner.equivalent_hashes.end()) break;
      current = next->second;
    }
    return std::optional<TiledTexture>();
  });
}

Result<void> TextureCache::mark_texture_result(uint64_t hash, TiledTexture texture) const {
  // Built from `texture`'s parts before the lock is taken, so the locked section only places it.
  CachedTiledTexture entry{texture.tiles(), texture.texture()->id(), texture.tiles_buffer(),
                           texture.screen_to_texture_transform()};
  // The replaced entry is moved out and released after unlocking, with `texture`.
  std::optional<CachedTiledTexture> replaced;
  return state_->write([&](TextureCacheInner& inner) {
    // `try_emplace` leaves `entry` untouched when the key exists, so it can still be moved in on
    // the replace path.
    auto [it, inserted] = inner.textures.try_emplace(hash, std::move(entry));
    if (!inserted) {
      // `replaced` outlives the lambda, so the old entry is destroyed after the mutex is released.
      replaced.emplace(std::move(it->second));
      it->second = std::move(entry);
    }
  });
}

Result<void> TextureCache::mark_equivalent_computation_hash(uint64_t from, uint64_t to) const {
  // `operator[]` overwrites any earlier target. `from == to` makes a self-cycle, which `cleanup`
  // keeps only while `from` has a texture entry.
  return state_->write([&](TextureCacheInner& inner) { inner.equivalent_hashes[from] = to; });
}

Result<void> TextureCache::cleanup(const ReclaimedTextureIds& reclaimed) const {
  return state_->write([&](TextureCacheInner& inner) {
    // With nothing reclaimed, the scan of texture entries is skipped, but equivalences are still
    // pruned.
    if (!reclaimed.empty()) {
      std::erase_if(inner.textures,
                    [&](const auto& item) { return reclaimed.contains(item.second.texture_id); });
    }
    // Taken after the reclaimed entries are erased, so their hashes no longer keep chains alive.
    ComputationHashSet live;
    for (const auto& [hash, cached] : inner.textures) live.insert(hash);
    // Every key is judged against the map as it was before anything is removed.
    ComputationHashSet kept;
    // Example: with A→B, B→C and C live, both A and B are kept. With A→B and B→X where X has no
    // entry, both are dropped.
    for (const auto& [from, to] : inner.equivalent_hashes) {
      if (computation_reaches_live_cache(from, inner.equivalent_hashes, live)) kept.insert(from);
    }
    std::erase_if(inner.equivalent_hashes,
                  [&](const auto& item) { return !kept.contains(item.first); });
  });
}

Result<TextureCache::Counts> TextureCache::counts() const {
  // Takes the same mutex as every other operation, so both sizes come from one consistent state.
  return state_->write([](TextureCacheInner& inner) {
    return Counts{inner.textures.size(), inner.equivalent_hashes.size()};
  });
}

}  // namespace zanbrel
