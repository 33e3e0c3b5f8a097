#include "kit/src/context.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/src/readback.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/available_parallelism.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/event.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "test_support/cpu/forked_child.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Contexts of these tests keep their folders under a private TMPDIR.
class ContextTest : public testing::Test {
 protected:
  static Context make() {
    auto made = block_on(Context::create(context::current_dir_root_path()));
    EXPECT_TRUE(made.has_value()) << made.error().message();
    return std::move(*made);
  }

  PrivateTmpdir tmpdir_;
  const fs::path& temp_ = tmpdir_.path();
};

Task<void> count_on_worker(const Context& context, std::atomic<int>& on_workers, std::latch& done) {
  if (context.thread_pool().on_worker_thread()) on_workers.fetch_add(1);
  done.count_down();
  co_return;
}

// The adapter lines are written once per process, so they are checked in a fresh copy of it: the
// first creation on the software driver writes both, a second one nothing.
TEST_F(ContextTest, SoftwareDriverLinesAreWrittenAtTheFirstCreationOfAProcessOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::internal::CaptureStderr();
        Context first = make();
        const std::string at_first = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        Context second = make();
        const std::string at_second = testing::internal::GetCapturedStderr();
        const bool ok =
            at_first.starts_with("[zanbrel] using backend Vulkan \u2014 adapter '") &&
            at_first.find("' (Cpu), driver '") != std::string::npos &&
            at_first.find("\n[zanbrel] WARNING: selected adapter '") != std::string::npos &&
            at_first.ends_with(
                "' is a CPU/software renderer -- GPU-accelerated rendering is not "
                "available in this environment\n") &&
            at_second.empty();
        if (!ok)
          std::fprintf(stderr, "first: %s\nsecond: %s\n", at_first.c_str(), at_second.c_str());
        // No destructors: the contexts' workers are still running.
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ContextTest, CreatesOnTheSoftwareDriverAndRunsTasksOnItsPool) {
  testing::internal::CaptureStderr();
  Context context = make();
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(context.processor_count(), available_parallelism());
  EXPECT_EQ(context.thread_pool().worker_count(), available_parallelism());
  EXPECT_EQ(context.render_semaphore().available_permits(), 3u);
  const gpu::Limits limits = context.device().limits();
  EXPECT_EQ(context.max_texture_dimensions(), limits.max_texture_dimension_2d);
  uint32_t uniforms = limits.max_uniform_buffers_per_shader_stage;
  EXPECT_EQ(context.available_uniform_buffers_per_shader_stage(0), uniforms);
  EXPECT_EQ(context.available_uniform_buffers_per_shader_stage(2), uniforms - 2);
  EXPECT_EQ(context.available_uniform_buffers_per_shader_stage(uniforms + 5), 0u);
  EXPECT_EQ(context.root_path(), fs::current_path().string());

  constexpr int kTasks = 16;
  std::atomic<int> on_workers{0};
  std::latch done(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(context.spawn(count_on_worker(context, on_workers, done)).has_value());
  }
  done.wait();
  EXPECT_EQ(on_workers.load(), kTasks);

  context.thread_pool().shutdown();
  std::atomic<int> unused{0};
  std::latch never(1);
  auto refused = context.spawn(count_on_worker(context, unused, never));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Internal error: Executor is shutdown");
}

TEST_F(ContextTest, CopiesShareStateAndTheLastOneRemovesTheScratchFolder) {
  fs::path first_scratch;
  {
    Context first = make();
    Context second = make();
    first_scratch = first.scratch_directory().path();
    EXPECT_NE(second.scratch_directory().path(), first_scratch);
    EXPECT_EQ(second.scratch_directory().path().parent_path(), first_scratch.parent_path());
    EXPECT_EQ(first.cache_directory().path(), temp_ / "zanbrel_cache");
    EXPECT_EQ(second.cache_directory().path(), first.cache_directory().path());
    EXPECT_FALSE(first.result_cache().shares_with(second.result_cache()));
    EXPECT_FALSE(first.texture_pool().shares_with(second.texture_pool()));

    auto file = first.scratch_file_path("png");
    ASSERT_TRUE(file.has_value());
    std::ofstream(*file) << "frame";
    {
      Context copy = first;
      EXPECT_TRUE(copy.result_cache().shares_with(first.result_cache()));
      EXPECT_TRUE(copy.render_pipeline_cache().shares_with(first.render_pipeline_cache()));
      EXPECT_TRUE(copy.compute_pipeline_cache().shares_with(first.compute_pipeline_cache()));
      Context keeps_alive = copy;
      first = second;  // the original handle lets go; copies still hold the folder
      EXPECT_TRUE(fs::exists(*file));
    }
    EXPECT_FALSE(fs::exists(first_scratch));
    EXPECT_TRUE(fs::is_directory(first_scratch.parent_path()));
  }
  EXPECT_TRUE(fs::is_empty(temp_ / "zanbrel_scratch"));
  EXPECT_TRUE(fs::is_directory(temp_ / "zanbrel_cache"));
}

// Keeps the pool's queue, the texture pool and the GPU library busy, each with its lock, until
// `stop`: every round takes a texture of a size it may have to create, gives it back and queues
// the next round. Counts `finished` down once it stopped.
Task<void> keep_busy(const Context& context, std::atomic<bool>& stop, std::latch& finished,
                     uint32_t round) {
  (void)context.get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 16 + round % 64, 16, 1});
  if (stop || !context.thread_pool().spawn(keep_busy(context, stop, finished, round + 1)))
    finished.count_down();
  co_return;
}

// A child forked from a process holding a context while its workers are busy drops the context
// at once: the parent's scratch folder, workers and device are left alone, and the parent goes on
// working. The child cannot run anything on the context it inherited.
TEST_F(ContextTest, AForkedChildDropsItsContextAtOnceAndLeavesTheParentsAlone) {
  testing::internal::CaptureStderr();
  std::optional<Context> context = make();
  testing::internal::GetCapturedStderr();
  const fs::path scratch = context->scratch_directory().path();
  std::ofstream(scratch / "frame.png") << "frame";
  constexpr int kBusy = 4;
  std::atomic<bool> stop{false};
  std::latch finished(kBusy);
  for (int i = 0; i < kBusy; ++i)
    ASSERT_TRUE(context->spawn(keep_busy(*context, stop, finished, 0)));
  const TextureKey key{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 100, 100, 1};
  // A texture the child drops, which a handle gives back to the pool under the pool's lock.
  std::optional<TextureHandle> held;
  Result<TextureHandle> taken = context->get_texture_exact(key);
  ASSERT_TRUE(taken);
  held.emplace(std::move(*taken));

  for (int i = 0; i < 10; ++i) {
    const ForkedEnd end = run_forked(
        [&] {
          if (context->is_in_owning_process()) return 1;
          held.reset();
          context.reset();
          return 0;
        },
        20s);
    EXPECT_TRUE(end.ended) << i;
    EXPECT_EQ(end.exit_code, 0) << i;
    EXPECT_LT(end.took, 5s) << i;
  }
  stop = true;
  finished.wait();

  EXPECT_TRUE(context->is_in_owning_process());
  EXPECT_TRUE(fs::exists(scratch / "frame.png"));
  std::atomic<int> on_workers{0};
  std::latch done(1);
  ASSERT_TRUE(context->spawn(count_on_worker(*context, on_workers, done)));
  done.wait();
  EXPECT_EQ(on_workers.load(), 1);
  held.reset();
  EXPECT_TRUE(context->get_texture_exact(key));
  EXPECT_TRUE(context->check_device());
  context.reset();
  EXPECT_FALSE(fs::exists(scratch));
}

TEST_F(ContextTest, FailedCacheFolderEndsCreationAndDeletesTheNewScratchFolder) {
  std::ofstream(temp_ / "zanbrel_cache") << "not a folder";
  testing::internal::CaptureStderr();
  auto made = block_on(Context::create(context::current_dir_root_path()));
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().is<errors::IoFailed>()) << made.error().message();
  EXPECT_TRUE(fs::is_empty(temp_ / "zanbrel_scratch"));
}

TEST_F(ContextTest, DerivedInputMapsAreIsolatedButTheResultCacheIsShared) {
  Context outer_base = make();
  InputBindings outer_bindings;
  outer_bindings.emplace(1, SharedValue::of(std::make_shared<int>(10)));
  Context outer = outer_base.with_input_map(std::move(outer_bindings));
  InputBindings inner_bindings;
  inner_bindings.emplace(2, SharedValue::of(std::make_shared<int>(20)));
  Context inner = outer.with_input_map(std::move(inner_bindings));

  auto lookup = [](const Context& c, u128 key) -> std::optional<int> {
    auto found = c.input_map().get<int>(key);
    EXPECT_TRUE(found.has_value());
    if (!found.has_value() || *found == nullptr) return std::nullopt;
    return **found;
  };
  EXPECT_EQ(lookup(outer, 1), 10);
  EXPECT_EQ(lookup(outer, 2), std::nullopt);
  EXPECT_EQ(lookup(inner, 1), std::nullopt);
  EXPECT_EQ(lookup(inner, 2), 20);
  EXPECT_EQ(lookup(outer_base, 1), std::nullopt);

  Cache shared = inner.result_cache();
  ASSERT_TRUE(
      shared.insert(5, std::make_shared<std::string>("cached"), CacheLifetime::Medium).has_value());
  auto seen = outer.get_cached_run_result<std::string>(5);
  ASSERT_TRUE(seen.has_value() && seen->has_value());
  EXPECT_EQ(**seen, "cached");
  auto wrong_type = outer_base.get_cached_run_result<int>(5);
  ASSERT_TRUE(wrong_type.has_value());
  EXPECT_FALSE(wrong_type->has_value());
  EXPECT_TRUE(outer_base.execution_tick().has_value());
}

TEST_F(ContextTest, TexturesComeFromThePoolOnTheDevice) {
  Context context = make();
  TextureKey key{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 300, 200, 1};
  UniqueId first_id;
  {
    auto handle = context.get_texture_bigger_than(key);
    ASSERT_TRUE(handle.has_value()) << handle.error().message();
    EXPECT_EQ(handle->texture().width(), 512u);
    EXPECT_EQ(handle->texture().height(), 256u);
    EXPECT_EQ(handle->texture().usage(), 23u);
    first_id = handle->id();
  }
  auto again = context.get_texture_exact(TextureKey{key.kind, key.format, 512, 256, 1});
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->id(), first_id);
  EXPECT_EQ(*context.consume_texture_pool_reclaimed_textures(), ReclaimedTextureIds{first_id});

  uint32_t limit = context.max_texture_dimensions();
  auto too_large = context.get_texture_exact(TextureKey{key.kind, key.format, limit + 1, 1, 1});
  ASSERT_FALSE(too_large.has_value());
  EXPECT_TRUE(too_large.error().is<errors::TextureTooLarge>());
}

// Sets a budget variable for one scope, and restores what was there before.
class BudgetVariable {
 public:
  explicit BudgetVariable(const char* value, const char* name = context::kGpuMemoryBudgetVariable)
      : name_(name) {
    if (const char* old = std::getenv(name_)) before_ = old;
    set(value);
  }
  ~BudgetVariable() { set(before_ ? before_->c_str() : nullptr); }

 private:
  void set(const char* value) const {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> before_;
};

TEST_F(ContextTest, TheGpuMemoryBudgetComesFromTheOptionThenTheEnvironmentThenTheMachine) {
  {
    BudgetVariable unset(nullptr);
    const uint64_t physical =
        uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGESIZE));
    EXPECT_GT(make().gpu_memory_budget(), 0u);
    EXPECT_LE(make().gpu_memory_budget(), physical / 2);
  }
  BudgetVariable set("3M");
  EXPECT_EQ(make().gpu_memory_budget(), 3u << 20);
  ContextOptions options;
  options.gpu_memory_budget = 1000;
  auto chosen = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
  EXPECT_EQ(chosen->gpu_memory_budget(), 1000u);

  EXPECT_TRUE(chosen->check_gpu_memory(1000, "this render").has_value());
  auto refused = chosen->check_gpu_memory(1001, "this render");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<errors::InvalidInput>());
  EXPECT_EQ(refused.error().message(),
            "Invalid input: this render needs about 1001 bytes of GPU memory, more than the "
            "budget of 1000 bytes (set ZANBREL_GPU_MEMORY_BUDGET to change it)");
}

TEST_F(ContextTest, TheTextureCacheBudgetIsAQuarterOfTheGpuBudgetUnlessSet) {
  {
    BudgetVariable unset(nullptr, context::kTextureCacheBudgetVariable);
    BudgetVariable gpu("8M");
    const Context context = make();
    EXPECT_EQ(context.texture_cache_budget(), 2u << 20);
    EXPECT_EQ(context.texture_pool().usage()->budget, 2u << 20);
  }
  BudgetVariable set("5M", context::kTextureCacheBudgetVariable);
  EXPECT_EQ(make().texture_cache_budget(), 5u << 20);
  ContextOptions options;
  options.texture_cache_budget = 1000;
  auto chosen = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
  EXPECT_EQ(chosen->texture_pool().usage()->budget, 1000u);
}

TEST_F(ContextTest, TheResultCacheBudgetIsAQuarterOfTheGpuBudgetUnlessSet) {
  auto result_cache_budget = [](const Context& context) {
    auto usage = context.result_cache().usage();
    EXPECT_TRUE(usage.has_value());
    return usage ? usage->budget : 0;
  };
  {
    BudgetVariable unset(nullptr, context::kResultCacheBudgetVariable);
    BudgetVariable gpu("8M");
    EXPECT_EQ(result_cache_budget(make()), 2u << 20);
  }
  BudgetVariable set("5M", context::kResultCacheBudgetVariable);
  EXPECT_EQ(result_cache_budget(make()), 5u << 20);
  ContextOptions options;
  options.result_cache_budget = 1000;
  auto chosen = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
  EXPECT_EQ(result_cache_budget(*chosen), 1000u);
}

// The value is repeated as outside text: escaped, and cut when long.
TEST_F(ContextTest, ABudgetTheEnvironmentGetsWrongEndsCreation) {
  const struct {
    std::string value;
    std::string shown;
  } values[] = {
      {"lots", "lots"},
      {"12\xff", "12\\xff"},
      {"5M\x1b[2J\n", "5M\\u{1b}[2J\\n"},
      {"5\" M\\", "5\\\" M\\\\"},  // a quote in the value does not end it
      {std::string(5000, '9'), std::string(1000, '9') + "... (4000 more characters cut)"},
  };
  for (const char* variable :
       {context::kGpuMemoryBudgetVariable, context::kTextureCacheBudgetVariable,
        context::kResultCacheBudgetVariable}) {
    for (const auto& v : values) {
      SCOPED_TRACE(variable + (": " + v.shown.substr(0, 20)));
      BudgetVariable wrong(v.value.c_str(), variable);
      auto made = block_on(Context::create(context::current_dir_root_path()));
      ASSERT_FALSE(made.has_value());
      EXPECT_TRUE(made.error().is<errors::InvalidInput>());
      EXPECT_EQ(made.error().message(),
                fmt::format("Invalid input: {} must be a whole number of bytes above zero, "
                            "optionally followed by K, M, G or T, not \"{}\"",
                            variable, v.shown));
    }
  }
}

TEST(GpuMemoryBudgetText, WholeBytesWithAnOptionalBinaryUnit) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> budget;
  };
  const Case cases[] = {
      {"1073741824", uint64_t{1} << 30},
      {"512M", uint64_t{512} << 20},
      {"512m", uint64_t{512} << 20},
      {"3k", 3072},
      {"8G", uint64_t{8} << 30},
      {"2T", uint64_t{2} << 40},
      {"18446744073709551615", UINT64_MAX},
      {"16777215T", uint64_t{16777215} << 40},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0G", std::nullopt},
      {"G", std::nullopt},
      {"-1", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5G", std::nullopt},
      {"12MB", std::nullopt},
      {"5P", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"16777216T", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context::parse_gpu_memory_budget(c.text), c.budget) << '"' << c.text << '"';
  }
}

// A task that needs the new device: waits for it and notes the generation it then works on.
Task<void> await_new_device(Context context, std::shared_ptr<const GpuGeneration>& seen) {
  co_await context.replace_lost_device();
  seen = context.gpu();
}

Task<void> set_when_run(std::atomic<bool>& ran) {
  ran = true;
  co_return;
}

Task<Result<void>> wait_for(AsyncEvent& event) {
  co_await event.wait();
  co_return Result<void>{};
}

Task<Result<void>> joined(JoinHandle<void> handle) { co_return co_await std::move(handle); }

// Every asker shares one request for a new device, held open here by the test: sync callers get
// the lost generation at once, waiting tasks leave the two workers free for other work, and once
// the request is answered all of them go on with the one new device, the result cache emptied
// and closed to results of the lost device.
TEST_F(ContextTest, ALostDeviceIsReplacedByOneRequestThatHoldsNoWorker) {
  ContextOptions options;
  options.workers = 2;
  auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  Context context = std::move(*made);
  const Context copy = context;
  const std::shared_ptr<const GpuGeneration> first = context.gpu();
  EXPECT_EQ(first->number, 0u);
  const Context pinned = context.pinned_to_device();
  ASSERT_TRUE(context.result_cache()
                  .insert(5, std::make_shared<int>(1), CacheLifetime::Forever)
                  .has_value());

  std::atomic<int> requests{0};
  AsyncEvent answer_allowed;
  context.hold_device_requests_for_testing([&]() -> Task<Result<void>> {
    ++requests;
    return wait_for(answer_allowed);
  });

  testing::internal::CaptureStderr();
  context.device().force_loss_for_testing("lost for a test");
  auto lost = context.check_device();
  ASSERT_FALSE(lost.has_value());
  EXPECT_NE(lost.error().message().find("DeviceLost: lost for a test"), std::string::npos)
      << lost.error().message();

  // Threads asking at once are answered at once, with the lost generation.
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      EXPECT_EQ((i % 2 ? copy : context).gpu(), first);
    });
  }
  for (auto& thread : threads) thread.join();

  constexpr int kTasks = 6;
  std::vector<std::shared_ptr<const GpuGeneration>> seen(kTasks);
  std::vector<JoinHandle<void>> waiting;
  for (int i = 0; i < kTasks; ++i) {
    auto handle = spawn(context.thread_pool(), await_new_device(i % 2 ? copy : context, seen[i]));
    ASSERT_TRUE(handle.has_value());
    waiting.push_back(std::move(*handle));
  }
  std::atomic<bool> other_ran{false};
  auto other = spawn(context.thread_pool(), set_when_run(other_ran));
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(block_on(joined(std::move(*other))));
  EXPECT_TRUE(other_ran);
  EXPECT_EQ(context.gpu(), first);
  EXPECT_EQ(requests, 1);

  answer_allowed.set();
  for (auto& handle : waiting) ASSERT_TRUE(block_on(joined(std::move(handle))));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(requests, 1);
  const std::shared_ptr<const GpuGeneration> second = context.gpu();
  for (const auto& generation : seen) EXPECT_EQ(generation, second);
  EXPECT_EQ(second->number, 1u);
  EXPECT_FALSE(second->device.lost());
  EXPECT_TRUE(context.check_device().has_value());
  EXPECT_NE(err.find("[zanbrel] the GPU device was lost (lost for a test); continuing on a new "
                     "device\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("continuing"), err.rfind("continuing")) << err;
  EXPECT_FALSE(second->texture_pool.shares_with(first->texture_pool));
  EXPECT_FALSE(second->render_pipelines.shares_with(first->render_pipelines));
  EXPECT_FALSE(second->compute_pipelines.shares_with(first->compute_pipelines));
  EXPECT_EQ(*context.result_cache().get<int>(5), nullptr);
  // A result finished on the lost device after the replacement stays out.
  auto stored =
      context.result_cache().insert_made_on(0, 6, std::make_shared<int>(2), CacheLifetime::Medium);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(*stored);
  EXPECT_EQ(*context.result_cache().get<int>(6), nullptr);

  // A copy pinned before the loss stays on the lost device and goes on reporting the loss.
  EXPECT_EQ(pinned.gpu(), first);
  EXPECT_FALSE(pinned.check_device().has_value());

  auto texture = context.get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 8, 8, 1});
  ASSERT_TRUE(texture.has_value()) << texture.error().message();
  auto read = gpu::read_texture_layer_blocking(context.device(), texture->texture(), 0);
  EXPECT_TRUE(read.has_value()) << read.error().describe();
}

Task<Result<void>> refuse_device(std::atomic<int>& requests, const std::atomic<bool>& refusing) {
  ++requests;
  if (refusing) co_return internal_error("no adapter for a test");
  co_return Result<void>{};
}

// What a node that needs the GPU does, as a render does it: waits for a new device if one is
// being asked for, then works on the device it pinned.
Task<Result<void>> run_gpu_node(Context context) {
  co_await context.replace_lost_device();
  co_return context.pinned_to_device().check_device();
}

// The waits the failure lines announce, in seconds, in order.
std::vector<std::string> announced_waits(const std::string& err) {
  std::vector<std::string> waits;
  const std::string_view marker = "the next attempt comes after ";
  for (size_t at = err.find(marker); at != std::string::npos; at = err.find(marker, at)) {
    at += marker.size();
    waits.push_back(err.substr(at, err.find('\n', at) - at));
  }
  return waits;
}

// A device that cannot be replaced: one request and one line per spaced attempt, not per node.
// Between attempts nodes that need the GPU fail with the loss and ask for nothing, and the
// executor's per-node look at the generation (all a node without GPU work does) gets the lost
// one without failing. The waits double up to their cap, and a success starts them over.
TEST_F(ContextTest, ADeviceThatCannotBeReplacedIsAskedForAtSpacedAttempts) {
  ContextOptions options;
  options.workers = 2;
  auto made = block_on(Context::create_with_options(context::current_dir_root_path(), options));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const Context context = std::move(*made);
  const std::shared_ptr<const GpuGeneration> first = context.gpu();

  std::atomic<int64_t> now_ms{0};
  context.set_device_retry_clock_for_testing([&] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
  });
  std::atomic<int> requests{0};
  std::atomic<bool> refusing{true};
  context.hold_device_requests_for_testing([&] { return refuse_device(requests, refusing); });

  testing::internal::CaptureStderr();
  context.device().force_loss_for_testing("lost for a test");
  // 200 nodes of each kind, one of each every 100 ms for 20 s: attempts at 0, 1, 3, 7 and 15 s.
  int gpu_nodes_failed = 0;
  for (int step = 0; step < 200; ++step) {
    now_ms = step * 100;
    EXPECT_EQ(context.gpu(), first);
    Result<void> ran = block_on(run_gpu_node(context));
    if (!ran && ran.error().message().find("DeviceLost: lost for a test") != std::string::npos)
      ++gpu_nodes_failed;
  }
  EXPECT_EQ(gpu_nodes_failed, 200);
  EXPECT_EQ(requests, 5);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(announced_waits(err), (std::vector<std::string>{"1 s", "2 s", "4 s", "8 s", "16 s"}))
      << err;
  EXPECT_NE(err.find("\n[zanbrel] the GPU device was lost (lost for a test) and no new one was "
                     "made: Internal error: no adapter for a test; the next attempt comes after "
                     "1 s\n"),
            std::string::npos)
      << err;

  // An hour between uses: each use makes an attempt, and the wait stops growing at a minute.
  testing::internal::CaptureStderr();
  for (int hour = 1; hour <= 3; ++hour) {
    now_ms = int64_t{3'600'000} * hour;
    EXPECT_FALSE(block_on(run_gpu_node(context)).has_value());
  }
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(announced_waits(err), (std::vector<std::string>{"32 s", "60 s", "60 s"})) << err;
  EXPECT_EQ(requests, 8);

  // A replacement that succeeds; its loss is asked about at once, and a failure waits 1 s again.
  refusing = false;
  now_ms += 60'000;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(block_on(run_gpu_node(context)).has_value());
  ASSERT_EQ(context.gpu()->number, 1u);
  refusing = true;
  context.device().force_loss_for_testing("lost again");
  EXPECT_FALSE(block_on(run_gpu_node(context)).has_value());
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests, 10);
  EXPECT_EQ(announced_waits(err), std::vector<std::string>{"1 s"}) << err;
}

// The line about a failed replacement is written before the askers get their answer; with standard
// error closed it cannot be written, and the askers must be answered all the same. In a child
// process, so the closed descriptor touches nothing else; the alarm ends a child left waiting.
TEST_F(ContextTest, AFailedReplacementIsAnsweredWhenStandardErrorIsClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);
        ContextOptions options;
        options.workers = 2;
        auto made =
            block_on(Context::create_with_options(context::current_dir_root_path(), options));
        if (!made) std::_Exit(2);
        const Context context = std::move(*made);
        std::atomic<int64_t> now_ms{0};
        context.set_device_retry_clock_for_testing([&] {
          return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
        });
        std::atomic<int> requests{0};
        const std::atomic<bool> refusing{true};
        context.hold_device_requests_for_testing([&] { return refuse_device(requests, refusing); });
        ::close(STDERR_FILENO);
        context.device().force_loss_for_testing("lost for a test");
        // Two spaced attempts, each failing and each answered.
        for (int64_t at_ms : {0, 5'000}) {
          now_ms = at_ms;
          if (block_on(run_gpu_node(context)).has_value()) std::_Exit(3);
        }
        std::_Exit(requests == 2 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ContextTextTest, AdapterLinesNameBackendTypeAndWarnOnlyForCpu) {
  gpu::AdapterInfo info;
  info.device = "llvmpipe (LLVM 15.0.6, 256 bits)";
  info.description = "Mesa 25.0.7";
  info.backend = gpu::BackendType::Vulkan;
  info.adapter_type = gpu::AdapterType::Cpu;
  EXPECT_EQ(
      Context::adapter_lines(info),
      "[zanbrel] using backend Vulkan \u2014 adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' (Cpu), "
      "driver 'Mesa 25.0.7'\n"
      "[zanbrel] WARNING: selected adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' is a "
      "CPU/software renderer -- GPU-accelerated rendering is not available in this "
      "environment\n");
  info.adapter_type = gpu::AdapterType::DiscreteGpu;
  EXPECT_EQ(Context::adapter_lines(info),
            "[zanbrel] using backend Vulkan \u2014 adapter 'llvmpipe (LLVM 15.0.6, 256 bits)' "
            "(DiscreteGpu), driver 'Mesa 25.0.7'\n");
}

TEST(ContextTextTest, RootPathReplacesBytesThatAreNotUtf8) {
  fs::path here = fs::current_path();
  fs::path odd =
      fs::temp_directory_path() / ("zanbrel_root_\xff\xc3(_" + std::to_string(::getpid()));
  fs::create_directory(odd);
  ASSERT_EQ(::chdir(odd.c_str()), 0);
  std::string root = context::current_dir_root_path();
  ASSERT_EQ(::chdir(here.c_str()), 0);
  fs::remove(odd);
  EXPECT_EQ(root, (fs::temp_directory_path() / "zanbrel_root_\uFFFD\uFFFD(_").string() +
                      std::to_string(::getpid()));
}

}  // namespace
}  // namespace zanbrel
