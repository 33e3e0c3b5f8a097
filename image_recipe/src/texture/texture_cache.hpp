// The rendered-texture cache: carries results from one render of a context to the next. It maps
// a 64-bit computation hash to what is needed to rebuild the tiled texture rendered for it (tile
// list, tiles uniform, transform and the pooled texture's id) and records equivalences between
// hashes (a recipe before fusion and the fused recipe that replaced it).
//
// It holds no texture: the texture goes back to the context's pool, and a lookup takes it out
// again by id. Once the pool hands that texture to another request, or evicts it to stay within
// its byte budget, the entry is dead; the pool reports the old id as reclaimed and `cleanup`
// drops the entry. So the cached results take no more GPU memory than the pool's budget, and
// what it does not promise: a result survives only as long as the pool leaves its texture alone;
// a lost one is rendered again when asked for.
//
// Threading: one mutex guards both maps and every operation holds it from start to end. Lock
// order: this mutex is taken before the texture pool's lock and before the buffer-accounting
// lock, never while either is held. `mark_texture_result` drops the texture it was given only
// after unlocking.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "image_recipe/src/texture/tiled_texture.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/texture_pool.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

// Keys are already hashes, but they are mixed again so that hashes chosen by a caller cannot
// crowd one bucket.
struct ComputationHashKeyHash {
  size_t operator()(uint64_t key) const;
};

using EquivalentHashes = std::unordered_map<uint64_t, uint64_t, ComputationHashKeyHash>;
using ComputationHashSet = std::unordered_set<uint64_t, ComputationHashKeyHash>;

// One cached result: everything of the tiled texture except the texture itself.
struct CachedTiledTexture {
  std::vector<Tile> tiles;
  UniqueId texture_id;
  TrackedBuffer tiles_buffer;
  Transform2 screen_to_texture_transform;
};

struct TextureCacheInner {
  std::unordered_map<uint64_t, CachedTiledTexture, ComputationHashKeyHash> textures;
  EquivalentHashes equivalent_hashes;
};

// Whether following the equivalences from `hash` reaches a hash in `live`; a cycle answers
// false. Iterative, with a visited set, so long chains cost no stack.
bool computation_reaches_live_cache(uint64_t hash, const EquivalentHashes& equivalent_hashes,
                                    const ComputationHashSet& live);

// Shared handle: copies see one cache.
class TextureCache {
 public:
  static TextureCache create();

  // The tiled texture rendered for `hash`, or for the hash its equivalences lead to, when its
  // pooled texture is free in the pool (it is then taken out until the result is dropped). A
  // texture entry whose texture is not free is a miss, and its equivalences are not followed.
  // The pool's error is passed on; LockFailed when the cache lock is poisoned.
  Result<std::optional<TiledTexture>> get_tiled_texture(const Context& context,
                                                        uint64_t hash) const;
  // Records `texture` as the result for `hash`, replacing any earlier entry, then drops it.
  Result<void> mark_texture_result(uint64_t hash, TiledTexture texture) const;
  // `from` may be answered by `to`; replaces an earlier equivalence of `from`.
  Result<void> mark_equivalent_computation_hash(uint64_t from, uint64_t to) const;
  // Drops the entries whose texture was reclaimed, then every equivalence whose chain no longer
  // reaches a texture entry.
  Result<void> cleanup(const ReclaimedTextureIds& reclaimed) const;

  // How many texture entries and equivalences the cache holds; for maintenance and tests.
  struct Counts {
    size_t textures = 0;
    size_t equivalences = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
  };
  Result<Counts> counts() const;

  bool shares_with(const TextureCache& other) const { return state_ == other.state_; }
  void poison_for_testing() { state_->poison(); }

 private:
  using State = Guarded<TextureCacheInner, std::mutex>;
  explicit TextureCache(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace zanbrel
