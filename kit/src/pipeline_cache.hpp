// Compiled GPU pipelines kept by a text key, so each distinct shader is built once per context.
// One cache holds render pipelines and another compute pipelines; entries are never evicted.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "kit/src/error.hpp"
#include "kit/src/guarded.hpp"

namespace zanbrel {

// Parameters that decide a pipeline: equal keys for values needing the same pipeline, different
// keys otherwise.
class PipelineCacheKeyable {
 public:
  virtual ~PipelineCacheKeyable() = default;
  virtual std::string pipeline_cache_key() const = 0;
};

// Shared handle: copies refer to one cache.
template <class Pipeline>
class PipelineCache {
 public:
  static PipelineCache create() { return PipelineCache(std::make_shared<State>()); }

  // The pipeline stored under `keyable`'s key, else the one `build()` returns, stored. `build`
  // returns Result<Pipeline> and runs with no lock held, so a slow compile blocks no look-up;
  // its error is returned unchanged and nothing is stored. Two threads missing one key both
  // build; the later insert replaces the earlier (handed-out pipelines stay valid).
  // LockFailed when the cache's lock is poisoned.
  template <class Build>
  Result<std::shared_ptr<Pipeline>> get_or_create(const PipelineCacheKeyable& keyable,
                                                  Build&& build) {
    std::string key = keyable.pipeline_cache_key();
    auto hit = ZB_TRY(state_->read([&](const Map& map) -> std::shared_ptr<Pipeline> {
      auto it = map.find(key);
      return it == map.end() ? nullptr : it->second;
    }));
    if (hit) return hit;

    Pipeline built = ZB_TRY(std::forward<Build>(build)());
    auto pipeline = std::make_shared<Pipeline>(std::move(built));
    std::shared_ptr<Pipeline> replaced;
    ZB_TRY_VOID(state_->write([&](Map& map) {
      auto [it, fresh] = map.try_emplace(std::move(key), pipeline);
      if (!fresh) replaced = std::exchange(it->second, pipeline);
    }));
    return pipeline;
  }

  bool shares_with(const PipelineCache& other) const { return state_ == other.state_; }

  void poison_for_testing() { state_->poison(); }

 private:
  using Map = std::unordered_map<std::string, std::shared_ptr<Pipeline>>;
  using State = Guarded<Map>;
  explicit PipelineCache(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace zanbrel
