// The texture pool: keeps GPU textures that are no longer in use and hands them out again, so
// renders do not create a new texture for every pass. A texture leaves the pool inside a
// TextureHandle and goes back to its key's free list when the handle is released.
//
// The free textures are bounded by bytes: when a release takes their total over the pool's
// budget, the least recently released are destroyed (their ids count as reclaimed, so that
// whoever remembered them by id learns they are gone). Textures in use are not counted.
//
// The pool is written against a device interface so its bookkeeping works without a GPU:
//   Device::Format     texture format, equality-comparable and std::hash-able
//   Device::Texture    a movable owning texture object
//   uint32_t max_texture_dimension_2d() const
//   uint64_t texture_bytes(const TextureRequest<Format>&) const
//   Result<Texture> create_texture(const TextureRequest<Format>&) const
// Every operation, releases included, holds the pool's one mutex for its whole duration; a new
// GPU texture is created while it is held, and evicted textures are destroyed after it is let go.
//
// What a new texture takes is worked out by `pooled_texture_key` and `pooled_texture_bytes`,
// which the pool creates its textures by and which memory estimates ask before a render, so the
// two count alike (a 3 x 3 request from `get_texture_bigger_than` takes a 256 x 256 texture).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"
#include "kit/src/id.hpp"
#include "kit/src/runtime/process_owner.hpp"
#include "kit/src/texture_kind.hpp"

namespace zanbrel {

// What the pool asks the device to create.
template <class Format>
struct TextureRequest {
  const char* label;
  uint32_t width;
  uint32_t height;
  uint32_t layers;  // depth or array layers
  uint32_t sample_count;
  Format format;
  uint32_t usage;
};

using ReclaimedTextureIds = std::unordered_set<UniqueId, UniqueIdHash>;

// How a request is met when no free texture serves it: by a texture of exactly the requested
// size (`get_texture_exact`), or with its sides rounded up to multiples of 256
// (`get_texture_bigger_than`), so that textures of nearby sizes share keys.
enum class TextureFit { Exact, BiggerThan };

template <class Device>
class BasicTexturePool;

namespace detail {
// Out of line so that this header does not need the error variants.
std::unexpected<Error> texture_too_large(uint32_t max_dimension, uint32_t width, uint32_t height);

template <class Device>
struct FreeTexture {
  BasicTextureKey<typename Device::Format> key;
  UniqueId id;  // the id of the handle that released it
  uint64_t bytes;
  typename Device::Texture texture;
};
// Least recently released first.
template <class Device>
using FreeOrder = std::list<FreeTexture<Device>>;
template <class Device>
using FreePlace = typename FreeOrder<Device>::iterator;
// Per key, the places of its free textures in release order; a key without any is erased.
template <class Device>
using FreeLists =
    std::unordered_map<BasicTextureKey<typename Device::Format>, std::deque<FreePlace<Device>>,
                       BasicTextureKeyHash<typename Device::Format>>;
template <class Device>
struct PoolInner {
  FreeOrder<Device> order;
  FreeLists<Device> free;
  std::unordered_map<UniqueId, FreePlace<Device>, UniqueIdHash> by_id;
  uint64_t free_bytes = 0;
  uint64_t budget = UINT64_MAX;
  ReclaimedTextureIds reclaimed;

  // Takes the free texture at `place` out of every index; `list` is its key's list.
  FreeTexture<Device> take(typename FreeLists<Device>::iterator list, FreePlace<Device> place) {
    std::deque<FreePlace<Device>>& places = list->second;
    // Takes come from the newest end and evictions from the oldest, so the search is rare.
    if (places.back() == place)
      places.pop_back();
    else if (places.front() == place)
      places.pop_front();
    else
      places.erase(std::find(places.begin(), places.end(), place));
    if (places.empty()) free.erase(list);
    by_id.erase(place->id);
    free_bytes -= place->bytes;
    FreeTexture<Device> taken = std::move(*place);
    order.erase(place);
    return taken;
  }
  // Files a released texture as the most recent, then moves the least recently released out
  // into `evicted` (their ids reclaimed) while the free bytes exceed the budget.
  void put(FreeTexture<Device> texture, std::vector<FreeTexture<Device>>& evicted) {
    free_bytes += texture.bytes;
    const UniqueId id = texture.id;
    const BasicTextureKey<typename Device::Format> key = texture.key;
    order.push_back(std::move(texture));
    free[key].push_back(std::prev(order.end()));
    by_id[id] = std::prev(order.end());
    while (free_bytes > budget && !order.empty()) {
      FreePlace<Device> oldest = order.begin();
      reclaimed.insert(oldest->id);
      evicted.push_back(take(free.find(oldest->key), oldest));
    }
  }
};
template <class Device>
using PoolState = Guarded<PoolInner<Device>, std::mutex>;
}  // namespace detail

template <class Device>
class BasicTextureHandle {
 public:
  using Texture = typename Device::Texture;
  using Key = BasicTextureKey<typename Device::Format>;

  BasicTextureHandle(BasicTextureHandle&& other) noexcept = default;
  BasicTextureHandle& operator=(BasicTextureHandle&& other) noexcept {
    if (this != &other) {
      give_back();
      key_ = other.key_;
      id_ = other.id_;
      bytes_ = other.bytes_;
      pool_ = std::move(other.pool_);
      texture_ = std::move(other.texture_);
    }
    return *this;
  }
  BasicTextureHandle(const BasicTextureHandle&) = delete;
  BasicTextureHandle& operator=(const BasicTextureHandle&) = delete;
  // Returns the texture to the end of its key's free list; when the pool's lock is poisoned the
  // texture is dropped instead and "failed to lock pool. Cannot return texture." is printed.
  ~BasicTextureHandle() { give_back(); }

  const Key& key() const { return key_; }
  UniqueId id() const { return id_; }
  // What the device says the texture takes.
  uint64_t bytes() const { return bytes_; }
  const Texture& texture() const { return texture_; }

 private:
  friend class BasicTexturePool<Device>;
  using State = detail::PoolState<Device>;

  BasicTextureHandle(Key key, UniqueId id, uint64_t bytes, std::shared_ptr<State> pool,
                     Texture texture)
      : key_(key), id_(id), bytes_(bytes), pool_(std::move(pool)), texture_(std::move(texture)) {}

  void give_back() noexcept;

  Key key_;
  UniqueId id_;
  uint64_t bytes_;
  std::shared_ptr<State> pool_;  // null once moved from
  Texture texture_;
  ProcessOwner owner_;
};

template <class Device>
class BasicTexturePool {
 public:
  using Format = typename Device::Format;
  using Texture = typename Device::Texture;
  using Key = BasicTextureKey<Format>;
  using Handle = BasicTextureHandle<Device>;

  // The key of the texture the pool creates for `requested`: the request itself, or for
  // BiggerThan its sides rounded up to multiples of 256, though never past the device limit.
  static Key pooled_texture_key(Key requested, TextureFit fit, const Device& device) {
    if (fit == TextureFit::Exact) return requested;
    const uint32_t max = device.max_texture_dimension_2d();
    auto round = [max](uint32_t side) {
      const uint64_t rounded = (static_cast<uint64_t>(side) + 255) / 256 * 256;
      return static_cast<uint32_t>(rounded < max ? rounded : max);
    };
    requested.width = round(requested.width);
    requested.height = round(requested.height);
    return requested;
  }
  // What the device counts for a texture the pool creates for `requested`.
  static uint64_t pooled_texture_bytes(const Key& requested, TextureFit fit, const Device& device) {
    return device.texture_bytes(request_of(pooled_texture_key(requested, fit, device)));
  }

  // An empty pool whose free textures take at most `budget` bytes; copies of the value share it.
  static BasicTexturePool create(uint64_t budget = UINT64_MAX) {
    auto state = std::make_shared<State>();
    (void)state->write([budget](PoolInner& pool) { pool.budget = budget; });
    return BasicTexturePool(std::move(state));
  }

  // The most recently freed texture of exactly `key` (its old id becomes reclaimed), else a new
  // texture of exactly that size. TextureTooLarge when a new one would exceed the device limit.
  Result<Handle> get_texture_exact(const Key& key, const Device& device) const {
    return state_->write([&](PoolInner& pool) -> Result<Handle> {
      auto it = pool.free.find(key);
      if (it != pool.free.end()) return take_last(pool, it);
      return make_texture(key, TextureFit::Exact, device);
    });
  }

  // A free texture of the same kind, format and layer count at least as large as requested and
  // at most 256 pixels larger per side (the smallest area wins; ties go to whichever the map
  // meets first), else a new texture with its sides rounded up to multiples of 256.
  Result<Handle> get_texture_bigger_than(const Key& requested, const Device& device) const {
    return state_->write([&](PoolInner& pool) -> Result<Handle> {
      auto fits = [&requested](const Key& key) {
        auto within = [](uint32_t have, uint32_t want) {
          return have >= want && static_cast<uint64_t>(have) <= static_cast<uint64_t>(want) + 256;
        };
        return key.kind == requested.kind && key.format == requested.format &&
               key.layers == requested.layers && within(key.width, requested.width) &&
               within(key.height, requested.height);
      };
      typename FreeLists::iterator best = pool.free.end();
      uint64_t best_area = 0;
      for (auto it = pool.free.begin(); it != pool.free.end(); ++it) {
        if (!fits(it->first)) continue;
        uint64_t area = static_cast<uint64_t>(it->first.width) * it->first.height;
        if (best == pool.free.end() || area < best_area) {
          best = it;
          best_area = area;
        }
      }
      if (best != pool.free.end()) return take_last(pool, best);
      return make_texture(requested, TextureFit::BiggerThan, device);
    });
  }

  // The free texture released under `id`, keeping that id, if nobody has taken it since and it
  // was not evicted.
  Result<std::optional<Handle>> get_texture_by_id(UniqueId id) const {
    return state_->write([&](PoolInner& pool) -> std::optional<Handle> {
      auto found = pool.by_id.find(id);
      if (found == pool.by_id.end()) return std::nullopt;
      FreeTexture taken = pool.take(pool.free.find(found->second->key), found->second);
      return Handle(taken.key, id, taken.bytes, state_, std::move(taken.texture));
    });
  }

  // Ids of released textures that were since handed out under new ids or evicted; the pool's
  // set is emptied.
  Result<ReclaimedTextureIds> consume_reclaimed_textures() const {
    return state_->write([](PoolInner& pool) { return std::exchange(pool.reclaimed, {}); });
  }

  // Bytes of the free textures the pool keeps, and the most it keeps.
  struct Usage {
    uint64_t free_bytes = 0;
    uint64_t budget = 0;
  };
  Result<Usage> usage() const {
    return state_->write([](PoolInner& pool) { return Usage{pool.free_bytes, pool.budget}; });
  }

  bool shares_with(const BasicTexturePool& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  using FreeTexture = detail::FreeTexture<Device>;
  using FreeLists = detail::FreeLists<Device>;
  using PoolInner = detail::PoolInner<Device>;
  using State = detail::PoolState<Device>;

  explicit BasicTexturePool(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Hands out the most recently freed texture of `list` under a new id.
  Handle take_last(PoolInner& pool, typename FreeLists::iterator list) const {
    FreeTexture taken = pool.take(list, list->second.back());
    pool.reclaimed.insert(taken.id);
    return Handle(taken.key, UniqueId::create(), taken.bytes, state_, std::move(taken.texture));
  }

  static TextureRequest<Format> request_of(const Key& key) {
    return {key.kind.label(),        key.width,  key.height,      key.layers,
            key.kind.sample_count(), key.format, key.kind.usage()};
  }

  Result<Handle> make_texture(const Key& requested, TextureFit fit, const Device& device) const {
    const uint32_t max = device.max_texture_dimension_2d();
    if (requested.width > max || requested.height > max) {
      return detail::texture_too_large(max, requested.width, requested.height);
    }
    const Key key = pooled_texture_key(requested, fit, device);
    Texture texture = ZB_TRY(device.create_texture(request_of(key)));
    return Handle(key, UniqueId::create(), pooled_texture_bytes(requested, fit, device), state_,
                  std::move(texture));
  }

  std::shared_ptr<State> state_;
};

template <class Device>
void BasicTextureHandle<Device>::give_back() noexcept {
  if (!pool_) return;
  // A forked child, where the pool's lock may be held for good, leaves the pool as it is.
  if (!owner_.is_current()) {
    leak(pool_);
    return;
  }
  std::shared_ptr<State> pool = std::move(pool_);
  // Destroyed after the pool's lock is let go.
  std::vector<detail::FreeTexture<Device>> evicted;
  auto returned = pool->write([this, &evicted](detail::PoolInner<Device>& inner) {
    inner.put({key_, id_, bytes_, std::move(texture_)}, evicted);
  });
  if (!returned) std::printf("failed to lock pool. Cannot return texture.\n");
}

}  // namespace zanbrel
