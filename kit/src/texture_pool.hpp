// The texture pool: keeps GPU textures that are no longer in use and hands them out again, so
// renders do not create a new texture for every pass. A texture leaves the pool inside a
// TextureHandle and goes back to its key's free list when the handle is released.
//
// The pool is written against a device interface so its bookkeeping works without a GPU:
//   Device::Format     texture format, equality-comparable and std::hash-able
//   Device::Texture    a movable owning texture object
//   uint32_t max_texture_dimension_2d() const
//   Result<Texture> create_texture(const TextureRequest<Format>&) const
// Every operation, releases included, holds the pool's one mutex for its whole duration; a new
// GPU texture is created while it is held.
#pragma once

#include <cstdint>
#include <cstdio>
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

template <class Device>
class BasicTexturePool;

namespace detail {
// Out of line so that this header does not need the error variants.
std::unexpected<Error> texture_too_large(uint32_t max_dimension, uint32_t width, uint32_t height);

template <class Device>
struct CachedTexture {
  UniqueId id;  // the id of the handle that released it
  typename Device::Texture texture;
};
template <class Device>
using FreeLists =
    std::unordered_map<BasicTextureKey<typename Device::Format>, std::vector<CachedTexture<Device>>,
                       BasicTextureKeyHash<typename Device::Format>>;
template <class Device>
struct PoolInner {
  FreeLists<Device> free;
  ReclaimedTextureIds reclaimed;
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
  const Texture& texture() const { return texture_; }

 private:
  friend class BasicTexturePool<Device>;
  using State = detail::PoolState<Device>;

  BasicTextureHandle(Key key, UniqueId id, std::shared_ptr<State> pool, Texture texture)
      : key_(key), id_(id), pool_(std::move(pool)), texture_(std::move(texture)) {}

  void give_back() noexcept;

  Key key_;
  UniqueId id_;
  std::shared_ptr<State> pool_;  // null once moved from
  Texture texture_;
};

template <class Device>
class BasicTexturePool {
 public:
  using Format = typename Device::Format;
  using Texture = typename Device::Texture;
  using Key = BasicTextureKey<Format>;
  using Handle = BasicTextureHandle<Device>;

  // An empty pool; copies of the value share it.
  static BasicTexturePool create() { return BasicTexturePool(std::make_shared<State>()); }

  // The most recently freed texture of exactly `key` (its old id becomes reclaimed), else a new
  // texture of exactly that size. TextureTooLarge when a new one would exceed the device limit.
  Result<Handle> get_texture_exact(const Key& key, const Device& device) const {
    return state_->write([&](PoolInner& pool) -> Result<Handle> {
      auto it = pool.free.find(key);
      if (it != pool.free.end() && !it->second.empty()) {
        return take_last(pool, it->first, it->second);
      }
      return make_texture(key, false, device);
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
        if (it->second.empty() || !fits(it->first)) continue;
        uint64_t area = static_cast<uint64_t>(it->first.width) * it->first.height;
        if (best == pool.free.end() || area < best_area) {
          best = it;
          best_area = area;
        }
      }
      if (best != pool.free.end()) return take_last(pool, best->first, best->second);
      return make_texture(requested, true, device);
    });
  }

  // The free texture released under `id`, keeping that id, if nobody has taken it since.
  Result<std::optional<Handle>> get_texture_by_id(UniqueId id) const {
    return state_->write([&](PoolInner& pool) -> std::optional<Handle> {
      for (auto& [key, list] : pool.free) {
        for (auto it = list.begin(); it != list.end(); ++it) {
          if (it->id != id) continue;
          Texture texture = std::move(it->texture);
          list.erase(it);
          return Handle(key, id, state_, std::move(texture));
        }
      }
      return std::nullopt;
    });
  }

  // Ids of released textures that were since handed out under new ids; the pool's set is
  // emptied.
  Result<ReclaimedTextureIds> consume_reclaimed_textures() const {
    return state_->write([](PoolInner& pool) { return std::exchange(pool.reclaimed, {}); });
  }

  bool shares_with(const BasicTexturePool& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  using CachedTexture = detail::CachedTexture<Device>;
  using FreeLists = detail::FreeLists<Device>;
  using PoolInner = detail::PoolInner<Device>;
  using State = detail::PoolState<Device>;

  explicit BasicTexturePool(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Hands out the most recently freed texture of `list` under a new id.
  Handle take_last(PoolInner& pool, const Key& key, std::vector<CachedTexture>& list) const {
    pool.reclaimed.insert(list.back().id);
    Texture texture = std::move(list.back().texture);
    list.pop_back();
    return Handle(key, UniqueId::create(), state_, std::move(texture));
  }

  Result<Handle> make_texture(Key key, bool round_up, const Device& device) const {
    uint32_t max = device.max_texture_dimension_2d();
    if (key.width > max || key.height > max) {
      return detail::texture_too_large(max, key.width, key.height);
    }
    if (round_up) {
      auto round = [max](uint32_t side) {
        uint64_t rounded = (static_cast<uint64_t>(side) + 255) / 256 * 256;
        return static_cast<uint32_t>(rounded < max ? rounded : max);
      };
      key.width = round(key.width);
      key.height = round(key.height);
    }
    Texture texture = ZB_TRY(device.create_texture(
        TextureRequest<Format>{key.kind.label(), key.width, key.height, key.layers,
                               key.kind.sample_count(), key.format, key.kind.usage()}));
    return Handle(key, UniqueId::create(), state_, std::move(texture));
  }

  std::shared_ptr<State> state_;
};

template <class Device>
void BasicTextureHandle<Device>::give_back() noexcept {
  if (!pool_) return;
  std::shared_ptr<State> pool = std::move(pool_);
  auto returned = pool->write([this](detail::PoolInner<Device>& inner) {
    inner.free[key_].push_back({id_, std::move(texture_)});
  });
  if (!returned) std::printf("failed to lock pool. Cannot return texture.\n");
}

}  // namespace zanbrel
