// The failure lines of the video tools with stand-ins on PATH: the probe's, a frame's, the MP4
// encoder's and the GIF palette runs'. None shows the password of a URL the tool was given, nor
// the tool's repetition of it; a tool that cannot be started says why. Also how an export that
// is given up while it waits for its failed encoder ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "movie_recipe/src/export/gif.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "movie_recipe/src/player/ffmpeg_player.hpp"
#include "test_support/cpu/loopback_listener.hpp"
#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/temporary_folder.hpp"
#include "test_support/cpu/url_passwords.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

MovieRecipe red_still(const Context& context, uint32_t side, float duration) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(
      write_png(png, PngColorInfo{},
                *CPUTexture::make(PixelRows<PixelRGBAU8>(
                    side, std::vector<PixelRGBAU8>(side, PixelRGBAU8{{200, 10, 10, 255}})))));
  auto image = Image::new_from_bytes(context, png);
  return MovieRecipe::still(*builders::root_from_image(std::move(*image)), duration);
}

template <class T>
Error failure_of(Result<T> result) {
  EXPECT_FALSE(result);
  if (result) return internal_error("it succeeded").error();
  return std::move(result).error();
}

// What standard error received while `run` ran.
std::string printed_by(const std::function<void()>& run) {
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStderr();
}

// The stand-ins' folder first on PATH for each test.
class ToolFailureLines : public testing::GpuContextSuite {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    env_.set("PATH", tools_.path().string() + ":" + (path ? path : ""));
  }
  fs::path stand_in(const std::string& name, std::string_view body) {
    const fs::path path = tools_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  Result<FfmpegPlayer> probe(const std::string& source) {
    return block_on(FfmpegPlayer::create(*context_, source));
  }
  Result<PlayerFrame> frame(const std::string& source) {
    return block_on(FfmpegPlayer(source, 2.0f).frame(*context_, 0.5f));
  }

  TemporaryFolder tools_;
  ScopedEnv env_;
};

TEST_F(ToolFailureLines, TheProbeAndAFrameShowNoPasswordOfTheirSource) {
  stand_in("ffprobe", test::kRepeatingStandIn);
  stand_in("ffmpeg", test::kRepeatingStandIn);
  for (const test::UrlPassword& password : test::url_passwords()) {
    SCOPED_TRACE(password.given);
    const std::string source = password.url("127.0.0.1:9/clips/clip.ts");
    const std::string shown = "-i http://alice:***@127.0.0.1:9/clips/clip.ts ";
    std::string printed = printed_by([&] { EXPECT_FALSE(probe(source)); });
    EXPECT_TRUE(
        printed.starts_with("ffprobe command failed with status exit status: 1: ffprobe "
                            "-protocol_whitelist file,http,https,tcp,tls " +
                            shown))
        << printed;
    EXPECT_EQ(password.shown_in(printed), "") << printed;

    printed = printed_by([&] { EXPECT_FALSE(frame(source)); });
    EXPECT_TRUE(
        printed.starts_with("ffmpeg command failed with status exit status: 1: ffmpeg -ss "
                            "0.5 -protocol_whitelist file,http,https,tcp,tls " +
                            shown))
        << printed;
    EXPECT_EQ(password.shown_in(printed), "") << printed;
  }
}

// The real tools against a server that answers 404: ffmpeg names the URL it could not open.
TEST_F(ToolFailureLines, ARealNotFoundShowsNoPassword) {
  LoopbackListener listener;
  std::jthread server([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const int connection = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string_view answer =
          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(connection, answer.data(), answer.size());
      ::close(connection);
    }
  });
  const test::UrlPassword password = test::url_passwords()[1];
  const std::string source =
      password.url("127.0.0.1:" + std::to_string(listener.port()) + "/clip.ts");
  const std::string printed = printed_by([&] {
    EXPECT_FALSE(probe(source));
    EXPECT_FALSE(frame(source));
  });
  EXPECT_NE(printed.find("404"), std::string::npos) << printed;
  EXPECT_NE(printed.find("alice:***@127.0.0.1:"), std::string::npos) << printed;
  EXPECT_EQ(password.shown_in(printed), "") << printed;
  ::shutdown(listener.fd(), SHUT_RDWR);  // ends the accept
}

// The exports' tools get only paths of the scratch folder, which holds a URL when TMPDIR does.
TEST_F(ToolFailureLines, TheExportsShowNoPasswordOfAUrlInTheirPaths) {
  const fs::path encoder = stand_in("encoder", test::kRepeatingStandIn);
  // Records the frames as the video, then fails the palette run as the encoder does.
  const fs::path palette =
      stand_in("palette", "case \"$*\" in *palettegen*)\n" + std::string(test::kRepeatingStandIn) +
                              ";;\nesac\nfor last; do :; done; cat > \"$last\"");
  TemporaryFolder base;
  for (const test::UrlPassword& password : {test::url_passwords()[1], test::url_passwords()[2]}) {
    SCOPED_TRACE(password.given);
    const std::string folder = base.path().string() + "/" + password.url("host");
    fs::create_directories(folder);
    ScopedEnv env;
    env.set("TMPDIR", folder);
    auto made = block_on(Context::create(context::current_dir_root_path()));
    ASSERT_TRUE(made) << made.error().message();
    const std::string shown = "/http://alice:***@host/zanbrel_scratch/";

    std::string printed = printed_by([&] {
      EXPECT_FALSE(block_on(
          export_mp4_to_file(red_still(*made, 4, 0), *made, 4, nullptr, {encoder.string()})));
    });
    EXPECT_TRUE(
        printed.starts_with("ffmpeg command failed with status exit status: 1: ffmpeg -f "
                            "rawvideo "))
        << printed;
    EXPECT_NE(printed.find(" -y " + base.path().string() + shown), std::string::npos) << printed;
    EXPECT_EQ(password.shown_in(printed), "") << printed;

    printed = printed_by([&] {
      EXPECT_FALSE(block_on(export_gif(red_still(*made, 4, 0.5f), *made, 4, {palette.string()})));
    });
    EXPECT_TRUE(
        printed.starts_with("ffmpeg palettegen command failed with status exit status: 1: "
                            "ffmpeg -y -i " +
                            base.path().string() + shown))
        << printed;
    EXPECT_EQ(password.shown_in(printed), "") << printed;
  }
}

// A tool missing from PATH, or there but not executable, prints what starting it said.
TEST_F(ToolFailureLines, AToolThatCannotStartSaysWhy) {
  env_.set("PATH", tools_.path().string());
  const std::string clip = tools_.path() / "clip.mp4";
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "not executable" : "missing");
    for (const std::string program : {"ffprobe", "ffmpeg"}) {
      if (present) {
        stand_in(program, "exit 0");
        fs::permissions(tools_.path() / program, fs::perms::owner_read | fs::perms::owner_write);
      }
      ProcessOptions options;
      options.argv = {program};
      const Result<ChildProcess> refused = ChildProcess::spawn(std::move(options));
      ASSERT_FALSE(refused);
      const auto* reason = refused.error().get_if<errors::IoFailed>();
      ASSERT_NE(reason, nullptr) << refused.error().message();
      const std::string printed = printed_by([&] {
        const Error error =
            program == "ffprobe" ? failure_of(probe(clip)) : failure_of(frame(clip));
        EXPECT_TRUE(error.is<errors::FfmpegCommandFailed>()) << error.message();
      });
      EXPECT_EQ(printed, "Failed to run " + program + ": " + reason->value + "\n");
      if (program == "ffmpeg") {
        const std::string exported = printed_by([&] {
          EXPECT_FALSE(block_on(
              export_mp4_to_file(red_still(*context_, 4, 0), *context_, 4, nullptr, {program})));
        });
        EXPECT_EQ(exported, "Failed to run ffmpeg: " + reason->value + "\n");
      }
    }
  }
}

// An export whose encoder failed waits a few seconds for it to end; given up meanwhile, it ends
// at once.
TEST_F(ToolFailureLines, AnExportGivenUpWhileItsFailedEncoderEndsEndsAtOnce) {
  // Takes nothing and ignores the end of its input: only the wait's deadline ends it.
  const fs::path encoder = stand_in("deaf encoder", "exec sleep 60");
  // A later frame of another size fails the export after frame 0 reached the encoder.
  const MovieRecipe mixed =
      MovieRecipe::concatenate(red_still(*context_, 4, 0.5f), red_still(*context_, 6, 0.5f));
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
    std::stop_source cancel;
    const Context context = context_->with_cancellation(cancel.get_token());
    const auto start = Clock::now();
    std::jthread canceller([&](std::stop_token stop) {
      if (!cancelled) return;
      // Once the export waits on its encoder: frame 0 is in, the mismatch comes at once.
      const auto at = start + std::chrono::milliseconds(1500);
      while (!stop.stop_requested() && Clock::now() < at)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel.request_stop();
    });
    auto exported = block_on(export_mp4_to_file(mixed, context, 4, nullptr, {encoder.string()}));
    const auto took = Clock::now() - start;
    ASSERT_FALSE(exported);
    if (cancelled) {
      EXPECT_LT(took, std::chrono::milliseconds(3500));
    } else {
      EXPECT_GE(took, std::chrono::seconds(5));
    }
  }
}

}  // namespace
}  // namespace zanbrel
