// The environment the clients read: the port rule, and where the interpreter and the module
// source are found, including when a fixed fallback is not to be trusted.
#include "inference/src/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel::inference {
namespace {

TEST(InferenceSettings, PortsParseAsDecimalWithOneOptionalPlus) {
  const struct {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"18500", 18500}, {"+18500", 18500}, {"1", 1},    {"65535", 65535}, {"018", 18},
      {"18500 ", {}},   {" 18500", {}},    {"-1", {}},  {"65536", {}},    {"99999999999", {}},
      {"abc", {}},      {"", {}},          {"+", {}},   {"++1", {}},      {"0", {}},
      {"+0", {}},       {"00", {}},        {"1e3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << '"' << c.text << '"';
}

TEST(InferenceSettings, AnUnusablePortVariableGivesTheDefault) {
  ScopedEnv env;
  env.unset("ZANBREL_TEST_PORT");
  EXPECT_EQ(port_from_env("ZANBREL_TEST_PORT", 18491), 18491);
  env.set("ZANBREL_TEST_PORT", "+18500");
  EXPECT_EQ(port_from_env("ZANBREL_TEST_PORT", 18491), 18500);
  // Port 0 would make the server pick a port nobody learns: refused like any bad value.
  env.set("ZANBREL_TEST_PORT", "0");
  EXPECT_EQ(port_from_env("ZANBREL_TEST_PORT", 18491), 18491);
  // Not UTF-8: counts as unset.
  env.set("ZANBREL_TEST_PORT", "\xff");
  EXPECT_EQ(env_text("ZANBREL_TEST_PORT"), std::nullopt);
  EXPECT_EQ(port_from_env("ZANBREL_TEST_PORT", 18492), 18492);
}

class InterpreterLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("ZANBREL_SAM3_PYTHON")
        .unset("ZANBREL_REMOVE_BACKGROUND_PYTHON")
        .unset("ZANBREL_SAM3_INFERENCE_SRC");
  }
  // A file (or folder) in the test folder with the given mode.
  std::string make(const std::string& name, mode_t mode, bool folder = false) {
    const std::string path = (dir_.path() / name).string();
    if (folder) {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream(path) << "#!/bin/sh\n";
    }
    ::chmod(path.c_str(), mode);
    return path;
  }
  ScopedEnv env_;
  TemporaryFolder dir_;
};

TEST_F(InterpreterLookup, TheVariableWinsAndMustNameARegularFile) {
  const std::string trusted = make("python", 0755);
  const std::string folder = make("venv", 0755, true);
  env_.set("ZANBREL_SAM3_PYTHON", trusted);
  EXPECT_EQ(resolve_python({folder + "/nothing"}), trusted);
  // A folder fails even though a candidate exists.
  env_.set("ZANBREL_SAM3_PYTHON", folder);
  EXPECT_EQ(failure_text(resolve_python({trusted}).error()),
            "ZANBREL_SAM3_PYTHON points to missing executable: " + folder);
}

TEST_F(InterpreterLookup, AnInterpreterVariableIsShownEscapedAndCut) {
  const std::string named = "/\x1b[2J\n" + std::string(10'000'000, 'p');
  // "/", "\u{1b}[2J" and "\n" take 12 of the 1,000 characters shown, 6 of the value's.
  const std::string shown =
      "/\\u{1b}[2J\\n" + std::string(988, 'p') + "... (9999012 more characters cut)";
  env_.set("ZANBREL_SAM3_PYTHON", named).set("ZANBREL_REMOVE_BACKGROUND_PYTHON", named);
  EXPECT_EQ(failure_text(resolve_python({}).error()),
            "ZANBREL_SAM3_PYTHON points to missing executable: " + shown);
  EXPECT_EQ(failure_text(resolve_background_python({}, "").error()),
            "ZANBREL_REMOVE_BACKGROUND_PYTHON points to missing executable: " + shown);
}

TEST_F(InterpreterLookup, FallbacksAreUsedOnlyWhenNobodyElseCanWriteThem) {
  const std::string group_writable = make("python_g", 0775);
  const std::string world_writable = make("python_w", 0757);
  const std::string trusted = make("python", 0755);
  EXPECT_EQ(resolve_python({group_writable, world_writable, trusted}), trusted);
  const std::string not_found =
      "SAM3 Python not found. Set ZANBREL_SAM3_PYTHON env var or run `uv sync` in "
      "py/inference/src/inference/segment_image/";
  EXPECT_EQ(failure_text(resolve_python({group_writable, world_writable}).error()), not_found);
  EXPECT_EQ(failure_text(resolve_python({dir_.path().string()}).error()), not_found);  // not a file
}

TEST_F(InterpreterLookup, BackgroundRemovalFallsBackOnTheSegmentationInterpreter) {
  const std::string sam3 = make("sam3_python", 0755);
  const std::string own = make("own_python", 0755);
  const std::string writable = make("writable_python", 0777);
  EXPECT_EQ(resolve_background_python({sam3}, own), sam3);
  EXPECT_EQ(resolve_background_python({}, own), own);
  // A broken segmentation variable is dropped, not reported.
  env_.set("ZANBREL_SAM3_PYTHON", "/nonexistent/python");
  EXPECT_EQ(resolve_background_python({sam3}, own), own);
  EXPECT_EQ(failure_text(resolve_background_python({}, writable).error()),
            "Background removal Python not found. Set ZANBREL_REMOVE_BACKGROUND_PYTHON or run "
            "`uv sync` in py/inference");
  // The server's own variable wins, and a missing file fails even with others available.
  env_.set("ZANBREL_REMOVE_BACKGROUND_PYTHON", sam3);
  EXPECT_EQ(resolve_background_python({}, own), sam3);
  env_.set("ZANBREL_REMOVE_BACKGROUND_PYTHON", "/nonexistent/bg");
  EXPECT_EQ(failure_text(resolve_background_python({sam3}, own).error()),
            "ZANBREL_REMOVE_BACKGROUND_PYTHON points to missing executable: /nonexistent/bg");
}

TEST_F(InterpreterLookup, TheModuleSourceIsTheVariableOrATrustedCandidate) {
  const std::string writable = make("src_w", 0777, true);
  const std::string trusted = make("src", 0755, true);
  EXPECT_EQ(inference_src({writable, trusted}), trusted);
  EXPECT_EQ(inference_src({writable, "/nonexistent/src"}), std::nullopt);
  // The variable is taken verbatim, unchecked.
  env_.set("ZANBREL_SAM3_INFERENCE_SRC", "relative/src");
  EXPECT_EQ(inference_src({trusted}), "relative/src");
}

}  // namespace
}  // namespace zanbrel::inference
