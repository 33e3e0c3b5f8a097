// Video with the real tools: a clip made here by ffmpeg's test source is probed, read frame by
// frame through the time edits, and sequences are exported to MP4 and GIF and probed back. The
// encoder's failure modes, and tools that work slowly, are played by stand-in scripts.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "kit/src/files/file_read.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "movie_recipe/src/export/gif.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "movie_recipe/src/player/ffmpeg_player.hpp"
#include "test_support/cpu/loopback_listener.hpp"
#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/slow_http_server.hpp"
#include "test_support/cpu/temporary_folder.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;

RunOutput run_tool(std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  auto output = block_on(run_process(std::move(options)));
  EXPECT_TRUE(output) << output.error().message();
  return output ? std::move(*output) : RunOutput{};
}

std::string text_of(const Captured& captured) {
  return std::string(captured.bytes.begin(), captured.bytes.end());
}

// "frames,width,height,duration" of the file's first video stream, as ffprobe counts them.
struct Probed {
  int frames = 0;
  int width = 0;
  int height = 0;
};
Probed probe_back(const fs::path& file) {
  RunOutput out = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                            file.string()});
  Probed probed;
  std::sscanf(text_of(out.out).c_str(), "%d,%d,%d", &probed.width, &probed.height, &probed.frames);
  return probed;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

MovieRecipe still_of(const Context& context, PixelRows<PixelRGBAU8> rows, float duration) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(write_png(png, PngColorInfo{}, *CPUTexture::make(std::move(rows))));
  auto image = Image::new_from_bytes(context, png);
  return MovieRecipe::still(*builders::root_from_image(std::move(*image)), duration);
}

MovieRecipe red_still(const Context& context, uint32_t width, uint32_t height, float duration) {
  return still_of(context,
                  PixelRows<PixelRGBAU8>(
                      height, std::vector<PixelRGBAU8>(width, PixelRGBAU8{{200, 10, 10, 255}})),
                  duration);
}

// The first frame of a video or GIF as ffmpeg decodes it: RGB bytes, row after row.
std::vector<uint8_t> first_frame_rgb(const fs::path& file) {
  RunOutput out = run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1", "-f",
                            "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  EXPECT_TRUE(out.status.success()) << text_of(out.err);
  return out.out.bytes;
}

class Video : public test::NodeRunTest {
 protected:
  static void SetUpTestSuite() {
    NodeRunTest::SetUpTestSuite();
    folder_ = new TemporaryFolder;
    // Two seconds at 10 frames per second whose every frame differs.
    clip_ = new fs::path(folder_->path() / "test clip.mp4");
    RunOutput made = run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc=duration=2:size=64x48:rate=10", "-pix_fmt", "yuv420p", "-y",
                               clip_->string()});
    ASSERT_TRUE(made.status.success()) << text_of(made.err);
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete folder_;
    NodeRunTest::TearDownTestSuite();
  }

  static std::string clip_url() { return "file://" + clip_->string(); }
  static MovieRecipe open(const std::string& source) {
    auto recipe = block_on(MovieRecipe::root(source, *context_));
    EXPECT_TRUE(recipe) << recipe.error().message();
    return std::move(*recipe);
  }
  // The PNG file of the frame at `time`, or empty when there is none.
  static std::vector<uint8_t> frame_png(const MovieRecipe& recipe, float time) {
    FrameResult frame = block_on(recipe.image_recipe(time, *context_));
    EXPECT_TRUE(frame) << frame.error().message();
    if (!frame || !*frame) return {};
    auto png = block_on(render_recipe_to_png_bytes(**frame, *context_));
    EXPECT_TRUE(png) << png.error().message();
    return png ? *png : std::vector<uint8_t>{};
  }
  static std::vector<fs::path> scratch_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(context_->scratch_directory().path()))
      files.push_back(entry.path());
    return files;
  }
  static fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = folder_->path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  static MovieRecipe solid_still(uint32_t width, uint32_t height, float duration) {
    return red_still(*context_, width, height, duration);
  }

  static inline TemporaryFolder* folder_ = nullptr;
  static inline fs::path* clip_ = nullptr;
};

TEST_F(Video, ProbesOncePerSourceString) {
  const MovieRecipe first = open(clip_url());
  EXPECT_NEAR(first.duration(), 2.0f, 0.05f);
  const MovieRecipe again = open(clip_url());
  const MovieRecipe other_spelling = open("file://localhost" + clip_->string());
  auto player = [](const MovieRecipe& r) {
    return std::get<movie::Root>(r.variant()).player.get();
  };
  EXPECT_EQ(player(first), player(again));
  EXPECT_NE(player(first), player(other_spelling));
}

TEST_F(Video, RefusedAndUnreadableSources) {
  const std::string concat = "concat:" + clip_->string() + "|" + clip_->string();
  const fs::path fifo = folder_->path() / "nobody writes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = folder_->path() / "a socket";
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string long_scheme(10'000'000, 'a');
  struct Case {
    std::string source;
    std::string error;
  };
  const std::vector<Case> cases = {
      // The working folder, and a folder by name: the tools fail on them.
      {"", "Ffmpeg command failed"},
      {folder_->path().string(), "Ffmpeg command failed"},
      // What would hold the tools is refused before they start.
      {fifo.string(), "IO error: " + fifo.string() + " is not a regular file"},
      {"file://" + fifo.string(), "IO error: " + fifo.string() + " is not a regular file"},
      {"/dev/zero", "IO error: /dev/zero is not a regular file"},
      {socket_path.string(), "IO error: " + socket_path.string() + " is not a regular file"},
      {"missing-video.mp4", "Ffmpeg command failed"},
      {folder_->path().string() + "/missing.mp4", "Ffmpeg command failed"},
      {clip_->string() + std::string("\0.txt", 5),
       "Invalid input: the video source holds a NUL byte"},
      {"file://" + folder_->path().string() + "/missing.mp4", "Ffmpeg command failed"},
      {concat,
       "Invalid input: a video source is a file path or an http or https URL, not a concat URL"},
      {long_scheme + ":x",
       "Invalid input: a video source is a file path or an http or https URL, not a " +
           long_scheme.substr(0, 1000) + "... (9999000 more characters cut) URL"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto recipe = block_on(MovieRecipe::root(c.source, *context_));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_FALSE(recipe) << c.source.substr(0, 100);
    EXPECT_EQ(recipe.error().message(), c.error) << c.source.substr(0, 100);
  }
  fs::remove(fifo);
  ::close(socket);
  fs::remove(socket_path);
}

// A local source is looked at again for every frame: a clip swapped for a FIFO after its probe
// is refused rather than waited on.
TEST_F(Video, EveryFrameRefusesASourceThatIsNotAFile) {
  const fs::path fifo = folder_->path() / "swapped.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FfmpegPlayer player(fifo.string(), 2.0f);
  auto frame = block_on(player.frame(*context_, 0.5f));
  fs::remove(fifo);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().message(), "IO error: " + fifo.string() + " is not a regular file");
}

// The clip's index comes after its frames, so the probe reads the whole file, and so does each
// frame's run; each read takes three stall limits, at a steady pace far above a byte a second.
// Meanwhile the encoder of the export waits on the export, and is not ended for it.
TEST_F(Video, ASlowSteadySourceIsReadToItsEnd) {
  constexpr auto kStallLimit = std::chrono::seconds(1);
  const std::vector<uint8_t> clip = *read_whole_file(clip_->string(), 1 << 20);
  const auto at = [&](std::string_view box) {
    return std::search(clip.begin(), clip.end(), box.begin(), box.end()) - clip.begin();
  };
  ASSERT_LT(at("mdat"), at("moov"));
  const SlowServer server(clip, clip.size() / 30 + 1, std::chrono::milliseconds(100));
  const std::string source = server.url("/clip.mp4");

  const auto start = std::chrono::steady_clock::now();
  auto player = block_on(FfmpegPlayer::create(*context_, source, kStallLimit));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(player) << player.error().message();
  EXPECT_NEAR(player->duration(), 2.0f, 0.05f);
  EXPECT_GT(took, 2 * kStallLimit);

  // Two frames, one a second; the stand-in encoder keeps its raw input.
  const fs::path recorder = script("record.sh", "for last; do :; done; cat > \"$last\"");
  const MovieRecipe video(movie::Root{std::make_shared<const FfmpegPlayer>(std::move(*player))});
  auto exported =
      block_on(export_mp4_bytes(video, *context_, 1, nullptr, {recorder.string(), kStallLimit}));
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(exported->size(), size_t{2} * 64 * 48 * 4);
}

// A silent server holds both tools; a stand-in probe that drips a byte every 2 s, below a byte a
// second, does no more for its limit than one that says nothing.
TEST_F(Video, ToolsThatMakeNoProgressAreEnded) {
  const SilentServer server;
  const std::string source = server.url("/clip.mp4");
  const fs::path tools = folder_->path() / "dripping tools";
  fs::create_directory(tools);
  // Not a shell loop: each `sleep` it started would count the bytes of loading the program.
  script("dripping tools/ffprobe",
         "exec python3 -c 'import sys, time\n"
         "for _ in range(8): sys.stderr.write(\".\"); sys.stderr.flush(); time.sleep(2)\n"
         "print(2.5)'");
  struct Case {
    const char* tool;
    std::chrono::milliseconds limit;
    std::function<Result<void>(std::chrono::milliseconds)> run;
  };
  const std::vector<Case> cases = {
      {"ffprobe", std::chrono::seconds(2),
       [&](std::chrono::milliseconds limit) -> Result<void> {
         ZB_TRY_VOID(block_on(FfmpegPlayer::create(*context_, source, limit)));
         return {};
       }},
      {"ffmpeg", std::chrono::seconds(2),
       [&](std::chrono::milliseconds limit) -> Result<void> {
         ZB_TRY_VOID(block_on(FfmpegPlayer(source, 2.0f).frame(*context_, 0.5f, limit)));
         return {};
       }},
      {"dripping ffprobe", std::chrono::seconds(4),
       [&](std::chrono::milliseconds limit) -> Result<void> {
         const char* path_before = std::getenv("PATH");
         ScopedEnv env;
         env.set("PATH", tools.string() + ":" + (path_before ? path_before : ""));
         ZB_TRY_VOID(block_on(FfmpegPlayer::create(*context_, clip_->string(), limit)));
         return {};
       }},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Result<void> outcome = c.run(c.limit);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome) << c.tool;
    EXPECT_EQ(outcome.error().message(), "Ffmpeg command failed") << c.tool;
    EXPECT_GE(took, c.limit) << c.tool;
    EXPECT_LT(took, std::chrono::seconds(12)) << c.tool;
  }
  EXPECT_TRUE(scratch_files().empty());
}

// Stand-ins for ffprobe that run for twice the stall limit and more, one writing a byte now and
// then, one only computing, one computing on a processor that twenty busy programs share with
// it, and give their duration.
TEST_F(Video, ToolsThatKeepWorkingAreNotEnded) {
  constexpr auto kStallLimit = std::chrono::seconds(2);
  const fs::path tools = folder_->path() / "slow tools";
  fs::create_directory(tools);
  const char* path_before = std::getenv("PATH");
  ScopedEnv env;
  env.set("PATH", tools.string() + ":" + (path_before ? path_before : ""));
  struct Case {
    const char* name;
    std::string body;
    int busy_neighbours;
  };
  // A processor this test may run on (CPU 0 may be outside the allowed set).
  const std::string processor = std::to_string(::sched_getcpu());
  const std::vector<Case> cases = {
      {"writes a byte every 200 ms",
       "i=0; while [ $i -lt 20 ]; do printf . >&2; sleep 0.2; i=$((i+1)); done; echo 2.5", 0},
      {"computes without a byte",
       "exec /bin/bash -c 'while [ $SECONDS -lt 5 ]; do :; done; echo 2.5'", 0},
      {"computes, starved of its processor",
       "exec taskset -c " + processor +
           " /bin/bash -c 'while [ $SECONDS -lt 5 ]; do :; done; echo 2.5'",
       20},
  };
  for (const Case& c : cases) {
    script("slow tools/ffprobe", c.body);
    std::vector<ChildProcess> neighbours;  // killed when dropped
    for (int i = 0; i < c.busy_neighbours; ++i) {
      ProcessOptions options;
      options.argv = {"taskset", "-c", processor, "/bin/sh", "-c", "while :; do :; done"};
      options.stdout_spec = StdioSpec::null();
      options.stderr_spec = StdioSpec::null();
      auto neighbour = ChildProcess::spawn(std::move(options));
      ASSERT_TRUE(neighbour) << neighbour.error().message();
      neighbours.push_back(std::move(*neighbour));
    }
    const auto start = std::chrono::steady_clock::now();
    auto player = block_on(FfmpegPlayer::create(*context_, clip_->string(), kStallLimit));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(player) << c.name << ": " << player.error().message();
    EXPECT_EQ(player->duration(), 2.5f) << c.name;
    EXPECT_GT(took, 3 * kStallLimit / 2) << c.name;
  }
}

TEST_F(Video, TimeEditsPickTheFramesOfTheClip) {
  const MovieRecipe clip = open(clip_url());
  const std::vector<uint8_t> at_half = frame_png(clip, 0.5f);
  ASSERT_FALSE(at_half.empty());
  EXPECT_NE(at_half, frame_png(clip, 1.5f));
  auto speed = [](MovieRecipe r, float f) { return *MovieRecipe::adjust_speed(std::move(r), f); };
  struct Case {
    const char* name;
    MovieRecipe recipe;
    float time;
    float clip_time;
  };
  const std::vector<Case> cases = {
      {"reverse", MovieRecipe::reverse(clip), 0.5f, 1.5f},
      {"trim front", MovieRecipe::trim_front(clip, 0.5f), 0.8f, 1.3f},
      {"trim back", MovieRecipe::trim_back(clip, 0.5f), 1.2f, 1.2f},
      {"speed", speed(clip, 2), 0.6f, 1.2f},
      {"second of two", MovieRecipe::concatenate(clip, clip), clip.duration() + 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_png(c.recipe, c.time), frame_png(clip, c.clip_time)) << c.name;
  }
  // Each frame's file is removed once its texture is made.
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Video, AbsolutePathsReachTheToolsAsGiven) {
  const MovieRecipe by_path = open(clip_->string());
  EXPECT_NEAR(by_path.duration(), 2.0f, 0.05f);
  const std::vector<uint8_t> frame = frame_png(by_path, 1.5f);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame, frame_png(open(clip_url()), 1.5f));
}

TEST_F(Video, SequenceFromUrlReadsPathsUnderTheRootAndAbsolutePaths) {
  // The suite's context is rooted at the working folder.
  const fs::path local = fs::current_path() / fmt::format("video_test_{}.mp4", ::getpid());
  fs::copy_file(*clip_, local, fs::copy_options::overwrite_existing);
  Result<Type> value = execute(Graph::sequence_duration(
      Graph::sequence_from_u_r_l(Graph::string_constant(local.filename().string()))));
  fs::remove(local);
  ASSERT_TRUE(value) << error_text(value);
  EXPECT_NEAR(*value->as<TypeKind::Float>(), 2.0f, 0.05f);
  Result<Type> absolute = execute(Graph::sequence_duration(
      Graph::sequence_from_u_r_l(Graph::string_constant(clip_->string()))));
  ASSERT_TRUE(absolute) << error_text(absolute);
  EXPECT_NEAR(*absolute->as<TypeKind::Float>(), 2.0f, 0.05f);
}

TEST_F(Video, PerFrameGraphExportsToMp4AndGif) {
  const Graph time = Graph::input(Manifest::type_definition_float());
  // Each frame is the clip's frame at that time, brightened as time goes on.
  const Graph clip = Graph::sequence_from_u_r_l(Graph::string_constant(clip_url()));
  const Graph frame =
      Graph::composition_brightness_adjust(Graph::sequence_composition_at_time(clip, time), time);
  const Graph animation = Graph::sequence_graph(Graph::float_constant(1.2f), time, frame);

  Result<Type> mp4 = execute(Graph::sequence_to_mp4(animation, Graph::int_constant(10)));
  ASSERT_TRUE(mp4) << error_text(mp4);
  const fs::path mp4_file = folder_->path() / "animation.mp4";
  const Bytes mp4_bytes = *mp4->as<TypeKind::Bytes>();
  write_file(mp4_file, std::vector<uint8_t>(mp4_bytes.data(), mp4_bytes.data() + mp4_bytes.size()));
  const Probed video = probe_back(mp4_file);
  EXPECT_EQ(video.frames, 12);
  EXPECT_EQ(video.width, 64);
  EXPECT_EQ(video.height, 48);

  Result<Type> sequence = execute(animation);
  ASSERT_TRUE(sequence) << error_text(sequence);
  auto gif = block_on(export_gif(*sequence->as<TypeKind::Sequence>()->recipe, *context_, 5));
  ASSERT_TRUE(gif) << gif.error().message();
  ASSERT_GT(gif->size(), 6u);
  EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
  const fs::path gif_file = folder_->path() / "animation.gif";
  write_file(gif_file, *gif);
  const Probed animated = probe_back(gif_file);
  EXPECT_EQ(animated.frames, 6);
  EXPECT_EQ(animated.width, 64);
  // The MP4, the palette and the GIF are gone once the bytes are read.
  EXPECT_TRUE(scratch_files().empty());
}

// H.264 in 4:2:0 needs even sides: an odd-sided composition is encoded one column and row
// larger, and must still show its own pixels, up to its edge, in the MP4 and in the GIF, which
// has the composition's size. The edge colours differ from the inside so that padding that
// does not repeat the edge (a black border) shows in the edge's colour.
TEST_F(Video, OddSidedFramesExportToMp4AndGif) {
  constexpr uint32_t kWidth = 7;
  constexpr uint32_t kHeight = 5;
  const std::array<uint8_t, 3> red = {200, 10, 10}, green = {10, 200, 10}, blue = {10, 10, 200};
  auto colour_at = [&](uint32_t x, uint32_t y) {
    return x == kWidth - 1 ? blue : (y == kHeight - 1 ? green : red);
  };
  PixelRows<PixelRGBAU8> rows(kHeight, std::vector<PixelRGBAU8>(kWidth));
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto c = colour_at(x, y);
      rows[y][x] = PixelRGBAU8{{c[0], c[1], c[2], 255}};
    }
  }
  const MovieRecipe still = still_of(*context_, std::move(rows), 0.5f);
  // Lossy coding moves the colours a little; a border mixed into the edge moves them far.
  auto expect_pixels = [&](const fs::path& file, uint32_t stride, const char* name) {
    const std::vector<uint8_t> rgb = first_frame_rgb(file);
    for (auto [x, y] : {std::pair{0u, 0u}, {3u, 2u}, {0u, 4u}, {6u, 0u}, {6u, 4u}}) {
      const size_t at = (size_t{y} * stride + x) * 3;
      ASSERT_LE(at + 3, rgb.size()) << name;
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(rgb[at + c], colour_at(x, y)[c], 48) << name << " at " << x << "," << y;
      }
    }
  };

  // The MP4 keeps the encoder's even sides; the GIF has the composition's.
  struct Case {
    std::string format;
    std::function<Result<std::vector<uint8_t>>()> run;
    int width;
    int height;
  };
  const std::vector<Case> cases = {
      {"MP4", [&] { return block_on(export_mp4_bytes(still, *context_, 4, nullptr)); }, 8, 6},
      {"GIF", [&] { return block_on(export_gif(still, *context_, 4)); }, 7, 5},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const Result<std::vector<uint8_t>> exported = c.run();
    const std::string progress = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exported) << c.format << ": " << exported.error().message();
    const fs::path file = folder_->path() / ("odd." + c.format);
    write_file(file, *exported);
    const Probed probed = probe_back(file);
    EXPECT_EQ(probed.frames, 2) << c.format;
    EXPECT_EQ(probed.width, c.width) << c.format;
    EXPECT_EQ(probed.height, c.height) << c.format;
    expect_pixels(file, static_cast<uint32_t>(c.width), c.format.c_str());
    EXPECT_EQ(progress, fmt::format("{0} export frame 0: 0.0% done\n"
                                    "{0} export frame 1: 50.0% done\n",
                                    c.format));
  }
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Video, FrameScheduleAndPackingReachTheEncoder) {
  // A stand-in encoder that stores its raw input in the output file.
  const fs::path recorder = script("record.sh", "for last; do :; done; cat > \"$last\"");
  struct Case {
    float duration;
    int32_t rate;
    size_t frames;
  };
  for (const Case& c : {Case{1, 10, 10}, Case{1.05f, 10, 11}, Case{0, 24, 1}}) {
    auto bytes = block_on(export_mp4_bytes(solid_still(3, 2, c.duration), *context_, c.rate,
                                           nullptr, {recorder.string()}));
    ASSERT_TRUE(bytes) << bytes.error().message();
    // Three pixels wide reach the encoder as four, the last one repeated.
    ASSERT_EQ(bytes->size(), c.frames * 4 * 2 * 4) << c.duration;
    EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 4),
              (std::vector<uint8_t>{200, 10, 10, 255}));
  }
  // A later frame of another size is refused rather than piped into a corrupt video.
  const MovieRecipe mixed =
      MovieRecipe::concatenate(solid_still(3, 2, 0.5f), solid_still(4, 2, 0.5f));
  auto refused = block_on(export_mp4_bytes(mixed, *context_, 4, nullptr, {recorder.string()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid input: frame 3 is 4x2, but the video is 3x2");
  // Loops that would never end are refused before anything runs.
  for (float duration : {std::numeric_limits<float>::quiet_NaN(), INFINITY, -1.0f}) {
    auto never = block_on(
        export_mp4_bytes(solid_still(3, 2, duration), *context_, 10, nullptr, {recorder.string()}));
    ASSERT_FALSE(never);
    EXPECT_NE(never.error().message().find("must be finite and not negative"), std::string::npos);
  }
  EXPECT_TRUE(scratch_files().empty());
}

// Two seconds at 30 frames of 16 KiB each are more than the pipe holds: an encoder that stops
// reading holds the export's write until its stall limit ends it. A failed encoder leaves one
// status line, which says when it was stopped for stalling, then its error output.
TEST_F(Video, EncoderThatDiesFloodsOrHangsEndsTheExport) {
  constexpr auto kStallLimit = std::chrono::seconds(1);
  const std::string command = ": ffmpeg -f rawvideo -vcodec rawvideo -s 64x64 -r 30 ";
  const std::string stalled =
      "ffmpeg command failed with status signal: 9 (SIGKILL), stopped after making no progress "
      "for 1 s" +
      command;
  struct Case {
    const char* name;
    std::string body;
    bool succeeds;
    std::vector<std::string> printed;  // each somewhere in what is printed
  };
  const std::vector<Case> cases = {
      {"dies at once",
       "echo gone >&2; exit 3",
       false,
       {"ffmpeg command failed with status exit status: 3" + command, "\nffmpeg stderr: gone\n"}},
      {"floods its error output before reading",
       "head -c 3000000 /dev/zero | tr '\\0' x >&2; cat > /dev/null",
       true,
       {}},
      {"fails at the end",
       "cat > /dev/null; echo broken >&2; exit 1",
       false,
       {"ffmpeg command failed with status exit status: 1" + command, "\nffmpeg stderr: broken\n"}},
      {"hangs after its input ends", "cat > /dev/null; exec sleep 60", false, {stalled}},
      {"stops reading its input", "exec sleep 60", false, {stalled}},
      // It exits 0, but what it left holds its error output and says nothing: the run waits for
      // it until the stall limit ends it, and the line gives the encoder's own status.
      {"exits leaving a silent process on its output",
       "cat > /dev/null; sleep 60 & exit 0",
       false,
       {"ffmpeg command failed with status exit status: 0, but what it left running held its "
        "output and was stopped after making no progress for 1 s" +
        command}},
  };
  for (const Case& c : cases) {
    const fs::path encoder = script("encoder.sh", c.body);
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    auto exported = block_on(export_mp4_to_file(solid_still(64, 64, 2), *context_, 30, nullptr,
                                                {encoder.string(), kStallLimit}));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(12)) << c.name;
    if (c.body.find("sleep") != std::string::npos) {
      EXPECT_GE(took, kStallLimit) << c.name;
    }
    EXPECT_EQ(bool(exported), c.succeeds) << c.name;
    if (!exported) {
      EXPECT_EQ(exported.error().message(), "Ffmpeg command failed") << c.name;
    }
    for (const std::string& part : c.printed) {
      EXPECT_NE(printed.find(part), std::string::npos) << c.name << ": " << printed;
    }
    if (c.printed.empty()) {
      EXPECT_EQ(printed, "") << c.name;
    }
    if (exported) fs::remove(*exported);
  }
}

TEST_F(Video, PaletteRunThatStallsEndsTheGifExport) {
  constexpr auto kStallLimit = std::chrono::seconds(1);
  // Records the raw frames as the video, then sleeps in the palette run.
  const fs::path encoder =
      script("palette.sh",
             "case \"$*\" in *palettegen*) exec sleep 60;; esac; for last; do :; done; "
             "cat > \"$last\"");
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  auto gif =
      block_on(export_gif(solid_still(4, 4, 0.5f), *context_, 4, {encoder.string(), kStallLimit}));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error().message(), "Ffmpeg command failed");
  EXPECT_GE(took, kStallLimit);
  EXPECT_LT(took, std::chrono::seconds(12));
  EXPECT_TRUE(
      printed.starts_with("ffmpeg palettegen command failed with status signal: 9 "
                          "(SIGKILL), stopped after making no progress for 1 s: ffmpeg "
                          "-y -i "))
      << printed;
  EXPECT_TRUE(scratch_files().empty());
}

// The scratch folder lives under TMPDIR, whose name need not be UTF-8: the encoder and the
// palette runs get the paths' own bytes, so they write the files that are read back.
TEST(VideoScratchPaths, FolderNameThatIsNotUtf8) {
  TemporaryFolder base;
  const fs::path odd = base.path() / std::string("\xff\xfe video");
  fs::create_directory(odd);
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", odd.c_str(), 1);
  auto made = block_on(Context::create(context::current_dir_root_path()));
  if (before) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->scratch_directory().path().parent_path().parent_path(), odd);
  auto gif = block_on(export_gif(red_still(*made, 16, 16, 0.5f), *made, 4));
  ASSERT_TRUE(gif) << gif.error().message();
  EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
}

}  // namespace
}  // namespace zanbrel
