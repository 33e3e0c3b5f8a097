// Conversions through the real `convert` and `ffmpeg` on tiny inputs, refusals of inputs no
// accepted decoder reads, the policy `convert` runs under, and the failure lines (through stand-in
// programs put first on PATH).
#include "file_convert/src/conversion.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/src/files/file_read.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/temporary_folder.hpp"
#include "test_support/cpu/url_passwords.hpp"

namespace zanbrel::file_convert {
namespace {

namespace fs = std::filesystem;

// A 2x2 RGBA PNG, one pixel half transparent.
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x0c, 0x81, 0x34, 0x08, 0x34, 0x00, 0x00, 0x49, 0x49, 0x09, 0x78, 0x28, 0xa0, 0xdb, 0x77,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

bool starts_with(const std::vector<uint8_t>& bytes, size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scratch = ScratchDirectory::create();
    ASSERT_TRUE(scratch) << scratch.error().message();
    scratch_.emplace(std::move(*scratch));
  }
  // Every conversion deletes its files, whatever its outcome.
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(scratch_->path())) << "files left in " << scratch_->path();
  }
  const ScratchDirectory& scratch() const { return *scratch_; }

  // A one-second 32x32 test video made by ffmpeg itself, in the given container.
  std::vector<uint8_t> test_video(const std::string& container) {
    const fs::path out = folder_.path() / ("made." + container);
    ProcessOptions options;
    options.argv = {
        "ffmpeg", "-v", "error",    "-f",      "lavfi", "-i",      "testsrc=size=32x32:rate=5",
        "-t",     "1",  "-pix_fmt", "yuv420p", "-f",    container, out.string()};
    auto ran = block_on(run_process(std::move(options)));
    EXPECT_TRUE(ran && ran->status.success());
    auto bytes = read_whole_file(out.string(), 1 << 20);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
  }

  TemporaryFolder folder_;

 private:
  std::optional<ScratchDirectory> scratch_;
};

using Converted = Result<std::vector<uint8_t>>;

TEST_F(Conversion, ImagesBecomeEachTargetAndEachTargetReadsBack) {
  struct Case {
    const char* name;
    Task<Converted> (*plain)(const ScratchDirectory&, std::vector<uint8_t>, std::stop_token);
    Task<Converted> (*with_quality)(const ScratchDirectory&, std::vector<uint8_t>, int32_t,
                                    std::stop_token);
    size_t magic_at;
    std::string_view magic;
  };
  const Case cases[] = {
      {"BMP", &convert_image_bytes_to_bmp, nullptr, 0, "BM"},
      {"PNG", &convert_image_bytes_to_png, nullptr, 0, "\x89PNG"},
      {"TIFF", &convert_image_bytes_to_tiff, nullptr, 0, "II*"},
      {"JPEG", nullptr, &convert_image_bytes_to_jpeg, 0, "\xff\xd8\xff"},
      {"WebP", nullptr, &convert_image_bytes_to_webp, 8, "WEBP"},
      {"HEIC", nullptr, &convert_image_bytes_to_heic, 4, "ftypheic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converted out =
        block_on(c.plain ? c.plain(scratch(), kPng, {}) : c.with_quality(scratch(), kPng, 85, {}));
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_TRUE(starts_with(*out, c.magic_at, c.magic));
    EXPECT_NE(*out, kPng);  // written by the tool, also for PNG to PNG
    // The policy lets `convert` read every format it writes.
    Converted back = block_on(convert_image_bytes_to_png(scratch(), std::move(*out)));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(starts_with(*back, 0, "\x89PNG\r\n\x1a\n"));
  }
}

Task<Result<void>> convert_many_at_once(ThreadPool& pool, const ScratchDirectory& scratch) {
  std::vector<JoinHandle<Converted>> running;
  for (int quality = 10; quality <= 80; quality += 10)
    running.push_back(ZB_CO_TRY(spawn(pool, convert_image_bytes_to_jpeg(scratch, kPng, quality))));
  for (auto& handle : running) {
    Converted out = co_await std::move(handle);
    if (!out) co_return std::unexpected(std::move(out).error());
    if (!starts_with(*out, 0, "\xff\xd8\xff")) co_return internal_error("not a JPEG");
  }
  co_return Result<void>{};
}

TEST_F(Conversion, ConversionsAtTheSameTimeKeepToTheirOwnFiles) {
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  Result<void> all = block_on(convert_many_at_once(**pool, scratch()));
  EXPECT_TRUE(all) << all.error().message();
}

TEST_F(Conversion, ImagesOfNoAcceptedFormatAreRefusedBeforeConvertRuns) {
  // A vector-graphics script that would read another file, an SVG, a playlist, and nothing.
  const fs::path secret = folder_.path() / "secret.png";
  write_file(secret, kPng);
  const std::string mvg = "push graphic-context\nviewbox 0 0 2 2\nimage over 0,0 2,2 '" +
                          secret.string() + "'\npop graphic-context\n";
  for (const std::string& input :
       {mvg, std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>"),
        std::string("#EXTM3U\n"), std::string()}) {
    SCOPED_TRACE(input);
    testing::internal::CaptureStderr();
    Converted out = block_on(convert_image_bytes_to_png(scratch(), bytes_of(input)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "convert was not run: the input is not a PNG, JPEG, GIF, BMP, TIFF, WebP or HEIC "
              "image\n");
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<errors::ImageMagickCommandFailed>());
  }
}

TEST_F(Conversion, MagicBytesNotTheContentChooseTheDecoder) {
  // PNG magic in front of a script: read as a PNG, which it is not, so `convert` fails.
  testing::internal::CaptureStderr();
  Converted out = block_on(convert_image_bytes_to_jpeg(
      scratch(), bytes_of("\x89PNG\r\n\x1a\npush graphic-context\nviewbox 0 0 2 2\n"), 85));
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<errors::ImageMagickCommandFailed>());
  EXPECT_TRUE(
      printed.starts_with("convert command failed with status exit status: 1: convert png:"))
      << printed;
  EXPECT_NE(printed.find("input.img -quality 85 "), std::string::npos) << printed;
}

TEST_F(Conversion, ThePolicyRefusesScriptCodersEvenWhenNamed) {
  // Should the format check ever let a script through, the policy still stops it.
  const fs::path work = folder_.path() / "work";
  fs::create_directory(work);
  ASSERT_TRUE(write_magick_policy(work));
  write_file(work / "script.mvg",
             bytes_of("push graphic-context\nviewbox 0 0 2 2\nfill red\nrectangle 0 0 1 1\n"
                      "pop graphic-context\n"));
  for (const char* coder : {"mvg:", "msl:", "svg:", "text:"}) {
    SCOPED_TRACE(coder);
    testing::internal::CaptureStderr();
    Result<void> ran = block_on(run_magick_command(
        {coder + (work / "script.mvg").string(), (work / "out.png").string()}, work));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(fs::exists(work / "out.png"));
    EXPECT_NE(printed.find("not allowed by the security policy"), std::string::npos) << printed;
  }
}

TEST_F(Conversion, VideosBecomeMp4WebMAndGif) {
  const auto mp4 = test_video("mp4");
  const auto mkv = test_video("matroska");
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(mkv.empty());

  Converted webm = block_on(convert_video_bytes_to_webm(scratch(), mp4));
  ASSERT_TRUE(webm) << webm.error().message();
  EXPECT_TRUE(starts_with(*webm, 0, "\x1a\x45\xdf\xa3"));

  Converted to_mp4 = block_on(convert_video_bytes_to_mp4(scratch(), mkv));
  ASSERT_TRUE(to_mp4) << to_mp4.error().message();
  EXPECT_TRUE(starts_with(*to_mp4, 4, "ftyp"));

  Converted gif = block_on(convert_video_bytes_to_gif(scratch(), mp4, 5));
  ASSERT_TRUE(gif) << gif.error().message();
  EXPECT_TRUE(starts_with(*gif, 0, "GIF89a"));
}

TEST_F(Conversion, AVideoFileIsReadAsWhatItsBytesAreNotItsName) {
  // Matroska bytes in a file named .mp4 convert; a playlist named .mp4 never reaches ffmpeg.
  const fs::path disguised = folder_.path() / "clip.mp4";
  write_file(disguised, test_video("matroska"));
  Converted out = block_on(convert_video_to_mp4(scratch(), disguised.string()));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(starts_with(*out, 4, "ftyp"));

  const fs::path playlist = folder_.path() / "list.mp4";
  write_file(playlist, bytes_of("#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n"));
  testing::internal::CaptureStderr();
  Converted refused = block_on(convert_video_to_webm(scratch(), playlist.string()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ffmpeg was not run: the input is not an MP4, QuickTime, Matroska, WebM, AVI or GIF "
            "video\n");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::FfmpegCommandFailed>());

  Converted missing = block_on(convert_video_to_gif(scratch(), "/nonexistent/clip.mp4", 5));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "IO error: No such file or directory (os error 2)");

  // Only a regular file is looked at: a FIFO without a writer would hold the worker for good, a
  // device might never end.
  const fs::path fifo = folder_.path() / "clip.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    Converted refused_path = block_on(convert_video_to_mp4(scratch(), path));
    ASSERT_FALSE(refused_path);
    EXPECT_EQ(refused_path.error().message(), "IO error: " + path + " is not a regular file");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  Converted folder = block_on(convert_video_to_mp4(scratch(), folder_.path().string()));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "IO error: Is a directory (os error 21)");

  // Cut at its NUL, the path would name the convertible clip.
  Converted cut =
      block_on(convert_video_to_mp4(scratch(), disguised.string() + std::string("\0.txt", 5)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "Invalid input: the input path holds a NUL byte");
}

TEST_F(Conversion, AFailedGifPaletteRunStopsBeforeTheSecond) {
  testing::internal::CaptureStderr();
  // A negative rate reaches ffmpeg unchanged and fails the palette run.
  Converted out = block_on(convert_video_bytes_to_gif(scratch(), test_video("mp4"), -1));
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<errors::FfmpegCommandFailed>());
  EXPECT_NE(printed.find(" -vf fps=-1,palettegen "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("paletteuse"), std::string::npos) << printed;
}

// Stand-in programs first on PATH, for the exact failure lines.
class StandIns : public Conversion {
 protected:
  void SetUp() override {
    Conversion::SetUp();
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    ::setenv("PATH", (folder_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    Conversion::TearDown();
  }
  void stand_in(const std::string& name, const std::string& script) {
    const fs::path path = folder_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string old_path_;
};

TEST_F(StandIns, FailuresPrintTheStatusTheArgumentsAndTheErrorOutput) {
  struct Case {
    const char* script;
    const char* printed;
  };
  const Case cases[] = {
      {"echo 'bad \xff input' >&2; exit 3",
       "ffmpeg command failed with status exit status: 3: ffmpeg -y a  b\nstderr:\n"
       "bad \xef\xbf\xbd input\n\n"},
      {"kill -KILL $$",
       "ffmpeg command failed with status signal: 9 (SIGKILL): ffmpeg -y a  b\nstderr:\n\n"},
      {"echo fine; exit 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    stand_in("ffmpeg", c.script);
    testing::internal::CaptureStderr();
    Result<void> ran = block_on(run_ffmpeg_command({"-y", "a ", "b"}, folder_.path()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_EQ(static_cast<bool>(ran), std::string(c.printed).empty());
    if (!ran) {
      EXPECT_TRUE(ran.error().is<errors::FfmpegCommandFailed>());
    }
  }
}

// No run has a limit on its whole time, but one that goes its stall limit without progress is
// killed and fails as the program failing would, its status saying why.
TEST_F(StandIns, ToolsAreEndedOnlyWhenTheyMakeNoProgress) {
  constexpr auto kStallLimit = std::chrono::seconds(1);
  const fs::path clip = folder_.path() / "clip.mp4";
  write_file(clip, test_video("mp4"));  // by the real ffmpeg, before the stand-ins
  const std::string stopped =
      "with status signal: 9 (SIGKILL), stopped after making no progress for 1 s: ";
  struct Case {
    const char* program;
    const char* script;
    std::function<Result<void>()> run;
    std::string printed;  // its start
    bool stalls;
  };
  const Case cases[] = {
      {"ffmpeg", "exec sleep 60",
       [&]() -> Result<void> {
         ZB_TRY_VOID(block_on(convert_video_to_mp4(scratch(), clip.string(), kStallLimit)));
         return {};
       },
       "ffmpeg command failed " + stopped + "ffmpeg -y -protocol_whitelist file -f mov -i file:",
       true},
      {"convert", "exec sleep 60",
       [&] {
         return block_on(run_magick_command({"a", "b"}, folder_.path(), kStallLimit));
       },
       "convert command failed " + stopped + "convert a b\nstderr:\n\n", true},
      // It exits 0, but what it left holds its output and says nothing: the run waits for that
      // only while it makes progress, and the line gives the tool's own status and why it failed
      // all the same.
      {"ffmpeg", "sleep 60 & exit 0",
       [&] { return block_on(run_ffmpeg_command({"-y"}, folder_.path(), kStallLimit)); },
       "ffmpeg command failed with status exit status: 0, but what it left running held its "
       "output and was stopped after making no progress for 1 s: ffmpeg -y\nstderr:\n",
       true},
      {"ffmpeg", "exec /bin/bash -c 'while [ $SECONDS -lt 3 ]; do :; done'",
       [&] { return block_on(run_ffmpeg_command({"-y"}, folder_.path(), kStallLimit)); }, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    stand_in(c.program, c.script);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const Result<void> ran = c.run();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with(c.printed)) << printed;
    EXPECT_GE(took, c.stalls ? kStallLimit : 2 * kStallLimit);
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_EQ(static_cast<bool>(ran), !c.stalls);
    if (!ran) {
      EXPECT_EQ(ran.error().is<errors::ImageMagickCommandFailed>(),
                std::string_view(c.program) == "convert");
      EXPECT_EQ(ran.error().is<errors::FfmpegCommandFailed>(),
                std::string_view(c.program) == "ffmpeg");
    }
    fs::remove(folder_.path() / c.program);
  }
}

// A program that cannot start says why as starting it said: one missing from PATH, one there but
// not executable.
TEST_F(StandIns, AProgramThatCannotStartPrintsWhy) {
  ::setenv("PATH", folder_.path().c_str(), 1);  // holds no `convert` yet
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "not executable" : "missing");
    if (present) {
      stand_in("convert", "exit 0");
      fs::permissions(folder_.path() / "convert", fs::perms::owner_read | fs::perms::owner_write);
    }
    ProcessOptions options;
    options.argv = {"convert"};
    const Result<ChildProcess> refused = ChildProcess::spawn(std::move(options));
    ASSERT_FALSE(refused);
    const auto* reason = refused.error().get_if<errors::IoFailed>();
    ASSERT_NE(reason, nullptr) << refused.error().message();
    testing::internal::CaptureStderr();
    Converted out = block_on(convert_image_bytes_to_png(scratch(), kPng));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to run convert: " + reason->value + "\n");
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<errors::ImageMagickCommandFailed>());
  }
}

// Both conversions' failure lines show a URL among the arguments, and the tool's repetition of
// it, without its password: a video whose path holds one, an image whose scratch folder does.
TEST_F(StandIns, FailureLinesShowNoPasswordOfAUrlTheyWereGiven) {
  const std::vector<uint8_t> video = test_video("mp4");  // by the real ffmpeg, before the stand-in
  stand_in("ffmpeg", std::string(test::kRepeatingStandIn));
  stand_in("convert", std::string(test::kRepeatingStandIn));
  for (const test::UrlPassword& password : test::url_passwords()) {
    SCOPED_TRACE(password.given);
    const std::string folder = folder_.path().string() + "/" + password.url("host");
    fs::create_directories(folder);
    write_file(folder + "/clip.mp4", video);
    testing::internal::CaptureStderr();
    Converted converted = block_on(convert_video_to_mp4(scratch(), folder + "/clip.mp4"));
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(converted);
    EXPECT_EQ(password.shown_in(printed), "") << printed;
    EXPECT_NE(
        printed.find(" -i file:" + folder_.path().string() + "/http://alice:***@host/clip.mp4"),
        std::string::npos)
        << printed;

    ScopedEnv env;
    env.set("TMPDIR", folder);
    Result<ScratchDirectory> scratch = ScratchDirectory::create();
    ASSERT_TRUE(scratch) << scratch.error().message();
    testing::internal::CaptureStderr();
    converted = block_on(convert_image_bytes_to_png(*scratch, kPng));
    printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(converted);
    EXPECT_TRUE(
        printed.starts_with("convert command failed with status exit status: 1: convert png:" +
                            folder_.path().string() + "/http://alice:***@host/zanbrel_scratch/"))
        << printed;
    EXPECT_EQ(password.shown_in(printed), "") << printed;
  }
}

TEST_F(StandIns, ASuccessThatWroteNothingIsAnIoFailure) {
  stand_in("convert", "exit 0");
  Converted out = block_on(convert_image_bytes_to_bmp(scratch(), kPng));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "IO error: No such file or directory (os error 2)");
}

TEST_F(StandIns, AnOutputPastItsCapIsRefusedUnread) {
  // A sparse file one byte over the cap, at the output path (the last argument).
  stand_in("convert", "for last; do :; done; truncate -s " +
                          std::to_string(kMaxConvertedBytes + 1) + " \"$last\"");
  Converted out = block_on(convert_image_bytes_to_bmp(scratch(), kPng));
  ASSERT_FALSE(out);
  const std::string message = out.error().message();
  EXPECT_TRUE(message.starts_with("IO error: ")) << message;
  EXPECT_TRUE(message.ends_with("/output.bmp is larger than the limit of 4294967296 bytes"))
      << message;
}

}  // namespace
}  // namespace zanbrel::file_convert
