// Creation of a context and the operations it provides itself.
#include "kit/src/context.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/runtime/available_parallelism.hpp"
#include "kit/src/runtime/callback.hpp"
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

}  // namespace

namespace context {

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
  size_t processors = available_parallelism();
  std::unique_ptr<ThreadPool> pool =
      ZB_CO_TRY(ThreadPool::create(options.workers.value_or(processors)));

  gpu::Instance instance = ZB_CO_TRY(gpu::Instance::create());

  auto adapter = co_await await_callback<gpu::GpuResult<gpu::Adapter>>(
      [&instance](Completion<gpu::GpuResult<gpu::Adapter>> done) {
        instance.request_adapter(std::move(done));
      });
  if (!adapter || !*adapter) co_return fail(errors::GpuNoAdapterFound{});
  auto info = (*adapter)->info();
  if (!info) co_return fail(errors::GpuNoAdapterFound{});
  log_adapter_info(*info);

  auto device = co_await await_callback<gpu::GpuResult<gpu::Device>>(
      [&adapter](Completion<gpu::GpuResult<gpu::Device>> done) {
        (*adapter)->request_device(std::move(done));
      });
  if (!device || !*device) co_return fail(errors::GpuNoDeviceFound{});

  Context made;
  made.root_path_ = std::move(root_path);
  made.max_texture_dimension_ = options.max_texture_dimension;
  made.processor_count_ = processors;
  made.thread_pool_ = std::move(pool);
  made.instance_ = std::make_shared<gpu::Instance>(std::move(instance));
  made.adapter_ = std::make_shared<gpu::Adapter>(std::move(**adapter));
  made.queue_ = std::make_shared<gpu::Queue>((*device)->queue());
  made.device_ = std::make_shared<gpu::Device>(std::move(**device));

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

Context Context::with_input_map(InputBindings bindings) const {
  Context derived = *this;
  derived.input_map_ = InputMap::from_bindings(std::move(bindings));
  return derived;
}

Result<void> Context::spawn(Task<void> task) { return thread_pool_->spawn(std::move(task)); }

uint32_t Context::max_texture_dimensions() const {
  uint32_t limit = device_->limits().max_texture_dimension_2d;
  if (max_texture_dimension_ && *max_texture_dimension_ < limit) return *max_texture_dimension_;
  return limit;
}

uint32_t Context::available_uniform_buffers_per_shader_stage(uint32_t used) const {
  uint32_t limit = device_->limits().max_uniform_buffers_per_shader_stage;
  return used >= limit ? 0 : limit - used;
}

Result<void> Context::submit_profiled_render(const gpu::CommandEncoder& encoder) const {
  gpu::CommandBuffer commands = ZB_TRY(encoder.finish());
  ZB_TRY_VOID(queue_->submit(commands));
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
