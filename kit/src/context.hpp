// The runtime handle behind one Python Context: thread pool, GPU objects, result cache, input
// map, texture pool, pipeline caches, scratch and cache folders and the render semaphore.
// Copies share every member (the root path is copied); a derived copy may replace only the
// input map. Every member is safe for concurrent use on its own; the context adds no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/src/adapter.hpp"
#include "gpu/src/device.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/queue.hpp"
#include "kit/src/cache.hpp"
#include "kit/src/cache_directory.hpp"
#include "kit/src/error.hpp"
#include "kit/src/gpu_texture_device.hpp"
#include "kit/src/input_map.hpp"
#include "kit/src/pipeline_cache.hpp"
#include "kit/src/runtime/semaphore.hpp"
#include "kit/src/runtime/spawner_context.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"
#include "kit/src/scratch_directory.hpp"

namespace zanbrel {

struct ContextOptions {
  std::optional<uint32_t> max_texture_dimension;  // lowers the device's 2-D limit when smaller
  size_t render_permits = 3;
  std::optional<size_t> workers = std::nullopt;  // pool size; one per logical processor when absent
};

namespace context {
// The process's current directory as text (bytes that are not UTF-8 become U+FFFD), or empty
// text when it cannot be read.
std::string current_dir_root_path();
}  // namespace context

class Context final : public SpawnerContext {
 public:
  // Builds a context with the default options. Asynchronous: it awaits the GPU adapter and
  // device requests; the Python constructor runs it with block_on. Writes the adapter lines to
  // standard error. Fails with InternalUnexpected (pool threads), GpuNoAdapterFound,
  // GpuNoDeviceFound or IoFailed (folders); whatever was made is released again.
  static Task<Result<Context>> create(std::string root_path);
  static Task<Result<Context>> create_with_options(std::string root_path, ContextOptions options);

  Context(const Context&) = default;
  Context& operator=(const Context&) = default;
  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;
  ~Context() override = default;

  // A copy whose input map holds exactly `bindings`; everything else is shared with this one.
  Context with_input_map(InputBindings bindings) const;

  std::string root_path() const { return root_path_; }

  // Advances the result cache's tick and evicts what has run out; once per graph execution.
  Result<void> execution_tick() const { return cache_.execution_tick(); }

  // A copy of the value cached under `key` as a T; nothing when absent or of another type.
  template <class T>
  Result<std::optional<T>> get_cached_run_result(u128 key) const {
    std::shared_ptr<T> found = ZB_TRY(cache_.get<T>(key));
    if (!found) return std::optional<T>();
    return std::optional<T>(*found);
  }

  // Starts `task` on the context's pool without waiting; InternalUnexpected "Executor is
  // shutdown" when the pool refuses it.
  Result<void> spawn(Task<void> task) override;

  Result<TextureHandle> get_texture_exact(const TextureKey& key) const {
    return texture_pool_.get_texture_exact(key, GpuTextureDevice{*device_});
  }
  Result<TextureHandle> get_texture_bigger_than(const TextureKey& key) const {
    return texture_pool_.get_texture_bigger_than(key, GpuTextureDevice{*device_});
  }
  Result<std::optional<TextureHandle>> get_texture_by_id(UniqueId id) const {
    return texture_pool_.get_texture_by_id(id);
  }
  Result<ReclaimedTextureIds> consume_texture_pool_reclaimed_textures() const {
    return texture_pool_.consume_reclaimed_textures();
  }

  // A new file name in the scratch folder ("<uuid>.<extension>"); nothing is created.
  Result<std::filesystem::path> scratch_file_path(std::string_view extension) const {
    return scratch_directory_->create_file_path(extension);
  }

  // The device's 2-D texture limit, or the option when that is smaller.
  uint32_t max_texture_dimensions() const;
  // The device's uniform-buffer limit per shader stage minus `used`, at least 0.
  uint32_t available_uniform_buffers_per_shader_stage(uint32_t used) const;
  // Finishes the encoder into one command buffer and submits it alone to the queue. The GPU
  // layer numbers no submissions; wait for the work with the queue.
  Result<void> submit_profiled_render(const gpu::CommandEncoder& encoder) const;

  // The adapter lines written at creation: always the first; the second for a CPU renderer.
  static std::string adapter_lines(const gpu::AdapterInfo& info);
  // Writes the adapter lines to standard error at the first creation of the process only.
  static void log_adapter_info(const gpu::AdapterInfo& info);

  const Cache& result_cache() const { return cache_; }
  const InputMap& input_map() const { return input_map_; }
  const TexturePool& texture_pool() const { return texture_pool_; }
  const PipelineCache<gpu::RenderPipeline>& render_pipeline_cache() const {
    return render_pipelines_;
  }
  const PipelineCache<gpu::ComputePipeline>& compute_pipeline_cache() const {
    return compute_pipelines_;
  }
  AsyncSemaphore& render_semaphore() const { return *render_semaphore_; }
  ThreadPool& thread_pool() const { return *thread_pool_; }
  const ScratchDirectory& scratch_directory() const { return *scratch_directory_; }
  const CacheDirectory& cache_directory() const { return *cache_directory_; }
  const gpu::Instance& instance() const { return *instance_; }
  const gpu::Adapter& adapter() const { return *adapter_; }
  const gpu::Device& device() const { return *device_; }
  const gpu::Queue& queue() const { return *queue_; }
  size_t processor_count() const { return processor_count_; }
  std::optional<uint32_t> max_texture_dimension_setting() const { return max_texture_dimension_; }

 private:
  Context() = default;

  std::string root_path_;
  std::optional<uint32_t> max_texture_dimension_;
  size_t processor_count_ = 0;
  // Declared so that the pool goes last: its workers may still be finishing tasks that hold
  // nothing of the context but the pool itself.
  std::shared_ptr<ThreadPool> thread_pool_;
  std::shared_ptr<gpu::Instance> instance_;
  std::shared_ptr<gpu::Adapter> adapter_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  Cache cache_ = Cache::create();
  InputMap input_map_ = InputMap::create();
  PipelineCache<gpu::ComputePipeline> compute_pipelines_ =
      PipelineCache<gpu::ComputePipeline>::create();
  PipelineCache<gpu::RenderPipeline> render_pipelines_ =
      PipelineCache<gpu::RenderPipeline>::create();
  std::shared_ptr<ScratchDirectory> scratch_directory_;
  std::shared_ptr<CacheDirectory> cache_directory_;
  TexturePool texture_pool_ = TexturePool::create();
  std::shared_ptr<AsyncSemaphore> render_semaphore_;
};

}  // namespace zanbrel
