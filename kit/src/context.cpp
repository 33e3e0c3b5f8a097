// Creation of a context and the operations it provides itself.
#include "kit/src/context.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/runtime/available_parallelism.hpp"
#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/fork_advice.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

namespace {

// Image jobs allocate and free buffers of tens of megabytes from every worker. Left to itself,
// malloc raises its mmap threshold to the largest block freed so far (up to 32 MiB), after
// which such buffers come from the per-thread heaps, and what a job freed stays resident in
// them. Fixing the threshold keeps every block of 128 KiB or more in a mapping of its own, given
// back to the system when freed, and a lower trim threshold gives back freed heap tops sooner.
// Set once per process, before the first context allocates anything large.
void keep_large_blocks_returnable() {
  static const bool set = [] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    return true;
  }();
  (void)set;
}

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there do not start one. `span`
// receives how many bytes one replacement character stands for (the maximal invalid prefix).
size_t utf8_sequence(const std::string& s, size_t i, size_t& span) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  span = 1;
  if (lead < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char c = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    span = k + 1;
  }
  return need + 1;
}

std::string utf8_lossy(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t span = 1;
    size_t len = utf8_sequence(bytes, i, span);
    if (len > 0) {
      out.append(bytes, i, len);
      i += len;
    } else {
      append_utf8(out, U'\uFFFD');
      i += span;
    }
  }
  return out;
}

std::shared_ptr<const GpuGeneration> make_generation(uint64_t number, gpu::Adapter adapter,
                                                     gpu::Device device,
                                                     uint64_t texture_cache_budget) {
  auto generation = std::make_shared<GpuGeneration>();
  generation->number = number;
  generation->texture_pool = TexturePool::create(texture_cache_budget);
  generation->queue = device.queue();
  generation->adapter = std::move(adapter);
  generation->device = std::move(device);
  return generation;
}

// The library answers adapter and device requests through callbacks; these tasks suspend until
// the answer comes, holding no thread.
// The GPU library's instance. The library refuses to start again only in a child forked from a
// process that started it (InvalidUse there): the caller's mistake, which starting the child
// another way puts right, so it is told as one.
Result<gpu::Instance> create_instance() {
  gpu::GpuResult<gpu::Instance> instance = gpu::Instance::create();
  if (instance) return std::move(*instance);
  if (instance.error().kind == gpu::GpuErrorKind::InvalidUse)
    return fail(errors::UserInputError{fmt::format(
        "a new Context cannot be made in a process forked from one that had made a Context; {}",
        kForkedChildAdvice)});
  return std::unexpected(to_error(instance.error()));
}

Task<Result<gpu::Adapter>> await_adapter(const gpu::Instance& instance) {
  Result<gpu::GpuResult<gpu::Adapter>> adapter =
      co_await await_callback<gpu::GpuResult<gpu::Adapter>>(
          [&instance](Completion<gpu::GpuResult<gpu::Adapter>> done) {
            instance.request_adapter(std::move(done));
          });
  if (!adapter) co_return std::unexpected(std::move(adapter).error());
  if (!*adapter) co_return fail(adapter->error());
  co_return std::move(**adapter);
}

Task<Result<gpu::Device>> await_device(const gpu::Adapter& adapter) {
  Result<gpu::GpuResult<gpu::Device>> device = co_await await_callback<gpu::GpuResult<gpu::Device>>(
      [&adapter](Completion<gpu::GpuResult<gpu::Device>> done) {
        adapter.request_device(std::move(done));
      });
  if (!device) co_return std::unexpected(std::move(device).error());
  if (!*device) co_return fail(device->error());
  co_return std::move(**device);
}

// Both answers for a new generation, the first failure otherwise.
Task<Result<std::pair<gpu::Adapter, gpu::Device>>> await_adapter_and_device(
    const gpu::Instance& instance) {
  Result<gpu::Adapter> adapter = co_await await_adapter(instance);
  if (!adapter) co_return std::unexpected(std::move(adapter).error());
  Result<gpu::Device> device = co_await await_device(*adapter);
  if (!device) co_return std::unexpected(std::move(device).error());
  co_return std::pair(std::move(*adapter), std::move(*device));
}

// Best effort and never throwing: the tasks waiting for the replacement get their answer after
// this line, so a closed or broken standard error must not keep it from them.
void report_failed_replacement(const GpuGeneration& lost, std::string_view why,
                               std::chrono::milliseconds wait) noexcept {
  try {
    const std::string loss = lost.device.loss().value_or(gpu::GpuError{}).message;
    const std::string line = fmt::format(
        "[zanbrel] the GPU device was lost ({}) and no new one was made: {}; the next attempt "
        "comes after {:g} s\n",
        loss, why, std::chrono::duration<double>(wait).count());
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
}

// The option when given, else the environment variable's value, else the default.
Result<uint64_t> budget_for(const std::optional<uint64_t>& option, const char* variable,
                            uint64_t default_budget) {
  if (option) return *option;
  const char* text = std::getenv(variable);
  if (text == nullptr) return default_budget;
  if (std::optional<uint64_t> budget = context::parse_gpu_memory_budget(text)) return *budget;
  return invalid_input(fmt::format(
      "{} must be a whole number of bytes above zero, optionally followed by K, M, G or T, "
      "not {}",
      variable, outside_text_quoted(text)));
}

}  // namespace

namespace context {

std::optional<uint64_t> parse_gpu_memory_budget(std::string_view text) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const uint64_t digit = uint64_t(text[digits] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  std::string_view suffix = text.substr(digits);
  if (suffix.empty()) return value;
  if (suffix.size() != 1) return std::nullopt;
  constexpr std::string_view kSuffixes = "KMGT";
  const size_t power = kSuffixes.find(char(suffix[0] & ~0x20));  // upper case
  if (power == std::string_view::npos) return std::nullopt;
  const unsigned shift = 10 * unsigned(power + 1);
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

uint64_t default_gpu_memory_budget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  uint64_t usable = pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
  // The software renderer takes texture memory from the process, so an address-space limit
  // bounds it too.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      (usable == 0 || limit.rlim_cur < usable)) {
    usable = limit.rlim_cur;
  }
  return usable / 2;
}

uint64_t default_texture_cache_budget(uint64_t gpu_memory_budget) { return gpu_memory_budget / 4; }

uint64_t default_result_cache_budget(uint64_t gpu_memory_budget) { return gpu_memory_budget / 4; }

std::string current_dir_root_path() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return utf8_lossy(std::string(buffer.data()));
}

}  // namespace context

Task<Result<Context>> Context::create(std::string root_path) {
  return create_with_options(std::move(root_path), ContextOptions{});
}

Task<Result<Context>> Context::create_with_options(std::string root_path, ContextOptions options) {
  // An exception escaping this coroutine (memory exhausted while assembling) reaches the awaiter
  // as InternalUnexpected through the task itself; nothing here stops the process.
  keep_large_blocks_returnable();
  const uint64_t budget =
      ZB_CO_TRY(budget_for(options.gpu_memory_budget, context::kGpuMemoryBudgetVariable,
                           context::default_gpu_memory_budget()));
  const uint64_t texture_cache_budget =
      ZB_CO_TRY(budget_for(options.texture_cache_budget, context::kTextureCacheBudgetVariable,
                           context::default_texture_cache_budget(budget)));
  const uint64_t result_cache_budget =
      ZB_CO_TRY(budget_for(options.result_cache_budget, context::kResultCacheBudgetVariable,
                           context::default_result_cache_budget(budget)));
  // The instance first: where it is refused (in a forked child), no thread has been started.
  // The software driver's exit handler there joins threads of the parent that are not there,
  // which is harmless only while no thread of the child has taken the place one left.
  gpu::Instance instance = ZB_CO_TRY(create_instance());
  size_t processors = available_parallelism();
  std::unique_ptr<ThreadPool> pool =
      ZB_CO_TRY(ThreadPool::create(options.workers.value_or(processors)));

  Result<gpu::Adapter> adapter = co_await await_adapter(instance);
  if (!adapter) co_return fail(errors::GpuNoAdapterFound{});
  auto info = adapter->info();
  if (!info) co_return fail(errors::GpuNoAdapterFound{});
  log_adapter_info(*info);

  Result<gpu::Device> device = co_await await_device(*adapter);
  if (!device) co_return fail(errors::GpuNoDeviceFound{});

  Context made;
  made.root_path_ = std::move(root_path);
  made.max_texture_dimension_ = options.max_texture_dimension;
  made.processor_count_ = processors;
  made.thread_pool_ = std::move(pool);
  made.devices_ = std::make_shared<DeviceSlot>();
  made.devices_->instance = std::move(instance);
  made.devices_->texture_cache_budget = texture_cache_budget;
  made.devices_->current =
      make_generation(0, std::move(*adapter), std::move(*device), texture_cache_budget);
  made.gpu_memory_budget_ = budget;
  made.cache_ = Cache::create(result_cache_budget);

  // The scratch folder is made only after the GPU steps, so a machine without a GPU is left
  // without a stray folder; a failure below releases (deletes) it again.
  auto scratch = ScratchDirectory::create();
  if (!scratch) co_return std::unexpected(std::move(scratch.error()));
  made.scratch_directory_ = std::make_shared<ScratchDirectory>(std::move(*scratch));
  auto cache_directory = CacheDirectory::create();
  if (!cache_directory) co_return std::unexpected(std::move(cache_directory.error()));
  made.cache_directory_ = std::make_shared<CacheDirectory>(std::move(*cache_directory));

  made.render_semaphore_ = std::make_shared<AsyncSemaphore>(options.render_permits);
  co_return made;
}

Context::~Context() {
  // Moved into a copy that is never destroyed; the members left are empty.
  if (!owner_.is_current()) leak(*this);
}

Context Context::with_input_map(InputBindings bindings) const {
  Context derived = *this;
  derived.input_map_ = InputMap::from_bindings(std::move(bindings));
  return derived;
}

Context Context::with_cancellation(std::stop_token cancel) const {
  Context derived = *this;
  derived.cancellation_ = std::move(cancel);
  return derived;
}

Result<void> Context::spawn(Task<void> task) { return thread_pool_->spawn(std::move(task)); }

std::shared_ptr<const GpuGeneration> Context::gpu() const {
  if (pinned_) return pinned_;
  std::shared_ptr<const GpuGeneration> current = devices_->current.load();
  if (current->device.lost()) (void)request_replacement(current);
  return current;
}

Task<void> Context::replace_lost_device() const {
  if (pinned_) co_return;
  const std::shared_ptr<const GpuGeneration> current = devices_->current.load();
  if (!current->device.lost()) co_return;
  if (std::shared_ptr<DeviceRequest> request = request_replacement(current))
    co_await request->answered.wait();
}

std::shared_ptr<Context::DeviceRequest> Context::request_replacement(
    const std::shared_ptr<const GpuGeneration>& lost) const {
  std::shared_ptr<DeviceRequest> request;
  {
    std::lock_guard lock(devices_->mutex);
    if (devices_->current.load() != lost) return nullptr;
    // A request for an older generation may still be ending after installing this one.
    if (devices_->request && devices_->request->lost == lost) return devices_->request;
    if (devices_->now() < devices_->retry_at) return nullptr;
    request = std::make_shared<DeviceRequest>();
    request->lost = lost;
    devices_->request = request;
  }
  Result<void> started = thread_pool_->spawn(replace(devices_, cache_, request));
  if (!started) finish_failed(*devices_, *request, started.error().message());
  return request;
}

Task<void> Context::replace(std::shared_ptr<DeviceSlot> slot, Cache cache,
                            std::shared_ptr<DeviceRequest> request) {
  const GpuGeneration& lost = *request->lost;
  if (slot->hold_for_testing) {
    Result<void> held = co_await slot->hold_for_testing();
    if (!held) {
      finish_failed(*slot, *request, held.error().message());
      co_return;
    }
  }
  Result<std::pair<gpu::Adapter, gpu::Device>> made =
      co_await await_adapter_and_device(slot->instance);
  if (!made) {
    finish_failed(*slot, *request, made.error().message());
    co_return;
  }
  // The cache is emptied before the new generation becomes current: a node run that started on
  // the lost one and ends after this has its result refused, and none of the new one is lost.
  // A poisoned cache lock is reported to whoever uses the cache next.
  (void)cache.clear_generations_before(lost.number + 1);
  slot->current.store(make_generation(lost.number + 1, std::move(made->first),
                                      std::move(made->second), slot->texture_cache_budget));
  const std::string loss = lost.device.loss().value_or(gpu::GpuError{}).message;
  std::fprintf(stderr, "[zanbrel] the GPU device was lost (%s); continuing on a new device\n",
               loss.c_str());
  finish(*slot, *request);
}

void Context::finish(DeviceSlot& slot, DeviceRequest& request) {
  {
    std::lock_guard lock(slot.mutex);
    if (slot.request.get() == &request) slot.request.reset();
    slot.retry_at = {};
    slot.retry_wait = context::kFirstDeviceRetryWait;
  }
  request.answered.set();
}

void Context::finish_failed(DeviceSlot& slot, DeviceRequest& request, std::string_view why) {
  std::chrono::milliseconds wait;
  {
    std::lock_guard lock(slot.mutex);
    wait = slot.retry_wait;
  }
  // Written while the request is still the one under way, so no later attempt can start, and
  // write its own line, before this one is out.
  report_failed_replacement(*request.lost, why, wait);
  {
    std::lock_guard lock(slot.mutex);
    if (slot.request.get() == &request) slot.request.reset();
    slot.retry_at = slot.now() + wait;
    slot.retry_wait = std::min(wait * 2, context::kLongestDeviceRetryWait);
  }
  request.answered.set();
}

void Context::hold_device_requests_for_testing(std::function<Task<Result<void>>()> hold) const {
  devices_->hold_for_testing = std::move(hold);
}

void Context::set_device_retry_clock_for_testing(
    std::function<std::chrono::steady_clock::time_point()> now) const {
  devices_->clock_for_testing = std::move(now);
}

Context Context::pinned_to_device() const {
  Context pinned = *this;
  pinned.pinned_ = gpu();
  return pinned;
}

Result<void> Context::check_device() const {
  const std::shared_ptr<const GpuGeneration> generation =
      pinned_ ? pinned_ : devices_->current.load();
  if (std::optional<gpu::GpuError> loss = generation->device.loss())
    return fail(*loss, "the GPU device was lost, the next render gets a new one");
  return {};
}

Result<void> Context::check_gpu_memory(uint64_t bytes, std::string_view what) const {
  if (bytes <= gpu_memory_budget_) return {};
  return invalid_input(fmt::format(
      "{} needs about {} bytes of GPU memory, more than the budget of {} bytes (set {} to "
      "change it)",
      what, bytes, gpu_memory_budget_, context::kGpuMemoryBudgetVariable));
}

uint32_t Context::max_texture_dimensions() const {
  uint32_t limit = gpu()->device.limits().max_texture_dimension_2d;
  if (max_texture_dimension_ && *max_texture_dimension_ < limit) return *max_texture_dimension_;
  return limit;
}

uint32_t Context::available_uniform_buffers_per_shader_stage(uint32_t used) const {
  uint32_t limit = gpu()->device.limits().max_uniform_buffers_per_shader_stage;
  return used >= limit ? 0 : limit - used;
}

Result<void> Context::submit_profiled_render(const gpu::CommandEncoder& encoder) const {
  gpu::CommandBuffer commands = ZB_TRY(encoder.finish());
  ZB_TRY_VOID(gpu()->queue.submit(commands));
  return {};
}

std::string Context::adapter_lines(const gpu::AdapterInfo& info) {
  std::string type(gpu::adapter_type_name(info.adapter_type));
  std::string lines = "[zanbrel] using backend " + std::string(gpu::backend_name(info.backend)) +
                      " \u2014 adapter '" + info.name() + "' (" + type + "), driver '" +
                      info.driver() + "'\n";
  if (type == "Cpu") {
    lines += "[zanbrel] WARNING: selected adapter '" + info.name() +
             "' is a CPU/software renderer -- GPU-accelerated rendering is not available in this "
             "environment\n";
  }
  return lines;
}

void Context::log_adapter_info(const gpu::AdapterInfo& info) {
  // Every context of a process selects the same adapter: saying so at each creation only
  // repeats the same lines.
  static std::once_flag logged;
  std::call_once(logged, [&info] { std::fputs(adapter_lines(info).c_str(), stderr); });
}

}  // namespace zanbrel
