// The runtime handle behind one Python Context: thread pool, GPU objects, result cache, input
// map, texture pool, pipeline caches, scratch and cache folders and the render semaphore.
// Copies share every member (the root path is copied); a derived copy may replace only the
// input map. Every member is safe for concurrent use on its own; the context adds no lock.
//
// The GPU device and everything made on it (queue, texture pool, pipeline caches) form one
// `GpuGeneration`. When the device is lost, the first use that notices starts one request for a
// new adapter and device; it runs as a task of the pool that suspends on the library's answers,
// so no worker waits for it and no lock is held across it, and every later asker shares it.
// Its answer becomes the current generation after the result cache (whose renderer caches and
// node results hold objects of the lost device) was emptied and told to refuse results of the
// lost generation. Renders, uploads and readbacks pin the generation they start on, so they
// never mix objects of two devices; a loss of that generation is their error.
//
// A machine whose GPU stays lost would otherwise ask (and log) once per node: after a failed
// request the next one waits, 1 s after the first failure and twice as long after each further
// one, up to a minute. In between, uses get the lost generation without a request or a log line,
// so work that needs the GPU fails with the device-lost error and other work runs as usual. The
// first use after the wait makes the next attempt; a success starts the waits over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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
#include "kit/src/runtime/event.hpp"
#include "kit/src/runtime/process_owner.hpp"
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
  // Bytes of GPU memory the textures of one render (or one image upload) may take; from the
  // environment when absent.
  std::optional<uint64_t> gpu_memory_budget = std::nullopt;
  // Bytes of idle GPU textures the texture pool keeps for reuse, rendered results included;
  // from the environment when absent.
  std::optional<uint64_t> texture_cache_budget = std::nullopt;
  // Bytes the node results and other expiring entries of the result cache may hold; from the
  // environment when absent.
  std::optional<uint64_t> result_cache_budget = std::nullopt;
};

// One device and what was made on it; replaced as a whole when the device is lost.
struct GpuGeneration {
  uint64_t number = 0;  // 0 for the context's first device, then counting replacements
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;
  TexturePool texture_pool = TexturePool::create();
  PipelineCache<gpu::RenderPipeline> render_pipelines =
      PipelineCache<gpu::RenderPipeline>::create();
  PipelineCache<gpu::ComputePipeline> compute_pipelines =
      PipelineCache<gpu::ComputePipeline>::create();
};

namespace context {
// The process's current directory as text (bytes that are not UTF-8 become U+FFFD), or empty
// text when it cannot be read.
std::string current_dir_root_path();

// The environment variables that set the GPU memory budget, the texture cache budget and the
// result cache budget.
inline constexpr const char* kGpuMemoryBudgetVariable = "ZANBREL_GPU_MEMORY_BUDGET";
inline constexpr const char* kTextureCacheBudgetVariable = "ZANBREL_TEXTURE_CACHE_BUDGET";
inline constexpr const char* kResultCacheBudgetVariable = "ZANBREL_RESULT_CACHE_BUDGET";
// A budget as written in the environment: a whole number of bytes, optionally followed by K, M,
// G or T (multiples of 1024, either case), e.g. "1073741824", "512M", "8G". Nothing for zero,
// any other text, or a value beyond 64 bits.
std::optional<uint64_t> parse_gpu_memory_budget(std::string_view text);
// Half of the memory the process can use: the machine's physical memory, or the address-space
// limit when that is lower.
uint64_t default_gpu_memory_budget();
// A quarter of the GPU memory budget: room for the idle textures of a few renders of the
// largest size allowed, while a process that renders much keeps most of its memory.
uint64_t default_texture_cache_budget(uint64_t gpu_memory_budget);
// A quarter of the GPU memory budget, as for the texture cache: room for the decoded and rendered
// images of a few executions at the largest size allowed, beside the idle textures.
uint64_t default_result_cache_budget(uint64_t gpu_memory_budget);

// The wait before another request for a device after the first failed one, and the longest wait
// the doubling reaches.
inline constexpr std::chrono::milliseconds kFirstDeviceRetryWait{std::chrono::seconds(1)};
inline constexpr std::chrono::milliseconds kLongestDeviceRetryWait{std::chrono::minutes(1)};
}  // namespace context

class Context final : public SpawnerContext {
 public:
  // Builds a context with the default options. Asynchronous: it awaits the GPU adapter and
  // device requests; the Python constructor runs it with block_on. Writes the adapter lines to
  // standard error. Fails with UserInputError in a child forked from a process that started the
  // GPU library (before any thread is made; the text says how to start such a child instead),
  // InternalUnexpected (pool threads), GpuNoAdapterFound, GpuNoDeviceFound, IoFailed (folders) or
  // InvalidInput (a budget in the environment that parse_gpu_memory_budget refuses); whatever was
  // made is released again.
  static Task<Result<Context>> create(std::string root_path);
  static Task<Result<Context>> create_with_options(std::string root_path, ContextOptions options);

  Context(const Context&) = default;
  Context& operator=(const Context&) = default;
  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;
  // In the process that made the context, releases what it holds as usual (the last copy removes
  // the scratch folder and stops the threads and the device). In a child forked from it, whose
  // threads the parent's locks and workers never come back for, leaks all of it instead: nothing
  // waits, locks or removes, and the parent keeps its folder, device and threads.
  ~Context() override;

  // A copy whose input map holds exactly `bindings`; everything else is shared with this one.
  Context with_input_map(InputBindings bindings) const;
  // A copy for one execution that may be given up: once `cancel` is requested, the execution
  // starts no node any more and the outside tools it runs are ended at once. Copies made from it
  // (for nodes, renders, nested executions) carry the token on.
  Context with_cancellation(std::stop_token cancel) const;
  // The token of the execution this copy serves; one without a source, never requested, when
  // nothing can cancel it.
  std::stop_token cancellation() const { return cancellation_; }

  std::string root_path() const { return root_path_; }

  // False in a child forked from the process that made the context: none of its threads are
  // there, so nothing can run on it.
  bool is_in_owning_process() const { return owner_.is_current(); }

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
    auto gpu = this->gpu();
    return gpu->texture_pool.get_texture_exact(key, GpuTextureDevice{gpu->device});
  }
  Result<TextureHandle> get_texture_bigger_than(const TextureKey& key) const {
    auto gpu = this->gpu();
    return gpu->texture_pool.get_texture_bigger_than(key, GpuTextureDevice{gpu->device});
  }
  Result<std::optional<TextureHandle>> get_texture_by_id(UniqueId id) const {
    return gpu()->texture_pool.get_texture_by_id(id);
  }
  Result<ReclaimedTextureIds> consume_texture_pool_reclaimed_textures() const {
    return gpu()->texture_pool.consume_reclaimed_textures();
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

  // The generation this context works on: the pinned one, else the current one. Never waits:
  // when the current device was lost, it starts the request for a new one (unless one is under
  // way, or the wait after a failed one has not passed) and returns the lost generation, on
  // which work fails with the device-lost error.
  std::shared_ptr<const GpuGeneration> gpu() const;
  // For a task: when the current device was lost, suspends until the one request for a new
  // device has been answered, starting it if nobody has. Does nothing for a pinned context, a
  // working device, or while the wait after a failed request lasts. A failed request is written
  // to standard error, once, and leaves the lost generation in place; the first asker after the
  // wait tries again.
  Task<void> replace_lost_device() const;
  // A copy bound to gpu()'s generation, for one render, upload or readback: every GPU object it
  // makes or finds belongs to that one device, even if the device is replaced meanwhile.
  Context pinned_to_device() const;
  // Runs `hold` at the start of every request for a new device, before the library is asked;
  // tests use it to count the requests, keep one pending, or fail it with the error it returns
  // (as a refusal of the library would). Nothing when empty.
  void hold_device_requests_for_testing(std::function<Task<Result<void>>()> hold) const;
  // The clock that times the waits between requests, in place of the steady clock.
  void set_device_retry_clock_for_testing(
      std::function<std::chrono::steady_clock::time_point()> now) const;
  // InternalUnexpected "... DeviceLost: <the library's text>" when this context's device (the
  // pinned one, or else the current one without replacing it) has been lost.
  Result<void> check_device() const;

  // Bytes of GPU memory the textures of one render (or one image upload) may take.
  uint64_t gpu_memory_budget() const { return gpu_memory_budget_; }
  // Bytes of idle textures the texture pool keeps; the least recently released go beyond it.
  uint64_t texture_cache_budget() const { return devices_->texture_cache_budget; }
  // InvalidInput naming `bytes` and the budget when `what` (e.g. "this render") needs more.
  Result<void> check_gpu_memory(uint64_t bytes, std::string_view what) const;

  // Objects of the current generation: copies of handles, valid on their own.
  const Cache& result_cache() const { return cache_; }
  const InputMap& input_map() const { return input_map_; }
  TexturePool texture_pool() const { return gpu()->texture_pool; }
  PipelineCache<gpu::RenderPipeline> render_pipeline_cache() const {
    return gpu()->render_pipelines;
  }
  PipelineCache<gpu::ComputePipeline> compute_pipeline_cache() const {
    return gpu()->compute_pipelines;
  }
  AsyncSemaphore& render_semaphore() const { return *render_semaphore_; }
  ThreadPool& thread_pool() const { return *thread_pool_; }
  const ScratchDirectory& scratch_directory() const { return *scratch_directory_; }
  const CacheDirectory& cache_directory() const { return *cache_directory_; }
  const gpu::Instance& instance() const { return devices_->instance; }
  gpu::Adapter adapter() const { return gpu()->adapter; }
  gpu::Device device() const { return gpu()->device; }
  gpu::Queue queue() const { return gpu()->queue; }
  size_t processor_count() const { return processor_count_; }
  std::optional<uint32_t> max_texture_dimension_setting() const { return max_texture_dimension_; }

 private:
  // A request for a device to replace `lost`; `answered` is set once it succeeded or failed.
  struct DeviceRequest {
    std::shared_ptr<const GpuGeneration> lost;
    AsyncEvent answered;
  };
  // The instance, the current generation and the request under way, shared by every copy of the
  // context. `mutex` guards `request` and the retry times only and is held just to read or swap
  // them; readers of `current` never wait.
  struct DeviceSlot {
    using Clock = std::chrono::steady_clock;

    gpu::Instance instance;
    std::atomic<std::shared_ptr<const GpuGeneration>> current;
    std::mutex mutex;
    std::shared_ptr<DeviceRequest> request;
    // No request starts before `retry_at`; `retry_wait` is the wait the next failure sets.
    Clock::time_point retry_at{};
    std::chrono::milliseconds retry_wait = context::kFirstDeviceRetryWait;
    uint64_t texture_cache_budget = UINT64_MAX;  // every generation's pool is made with it
    std::function<Task<Result<void>>()> hold_for_testing;
    std::function<Clock::time_point()> clock_for_testing;

    Clock::time_point now() const { return clock_for_testing ? clock_for_testing() : Clock::now(); }
  };

  Context() = default;

  // The request replacing `lost`: the one under way, else a new one started on the pool;
  // nothing when `lost` is no longer current.
  std::shared_ptr<DeviceRequest> request_replacement(
      const std::shared_ptr<const GpuGeneration>& lost) const;
  // Asks the library for an adapter and a device, suspending on each answer, installs the new
  // generation and sets the request's event.
  static Task<void> replace(std::shared_ptr<DeviceSlot> slot, Cache cache,
                            std::shared_ptr<DeviceRequest> request);
  // Ends `request`, which installed a new device: a later loss starts a new one at once.
  static void finish(DeviceSlot& slot, DeviceRequest& request);
  // Ends `request`, which failed for `why`: writes that and the wait it sets to standard error;
  // the first use after the wait starts a new one.
  static void finish_failed(DeviceSlot& slot, DeviceRequest& request, std::string_view why);

  std::string root_path_;
  std::optional<uint32_t> max_texture_dimension_;
  size_t processor_count_ = 0;
  // Declared so that the pool goes last: its workers may still be finishing tasks that hold
  // nothing of the context but the pool itself.
  std::shared_ptr<ThreadPool> thread_pool_;
  std::shared_ptr<DeviceSlot> devices_;
  std::shared_ptr<const GpuGeneration> pinned_;  // set only in copies made for one render
  uint64_t gpu_memory_budget_ = 0;
  Cache cache_ = Cache::create();
  InputMap input_map_ = InputMap::create();
  std::shared_ptr<ScratchDirectory> scratch_directory_;
  std::shared_ptr<CacheDirectory> cache_directory_;
  std::shared_ptr<AsyncSemaphore> render_semaphore_;
  ProcessOwner owner_;
  std::stop_token cancellation_;  // set only in copies made for one execution
};

}  // namespace zanbrel
