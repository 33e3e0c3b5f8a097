// Test helper: the environment that makes the clients start the stand-in servers of
// inference/tests/stand_in on a free loopback port, with their log and behaviour settings, and
// a server kind whose waits are short enough for tests.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inference/src/inference_server.hpp"
#include "test_support/cpu/private_tmpdir.hpp"
#include "test_support/cpu/scoped_env.hpp"

namespace zanbrel::inference {

// A port nobody listens on right now.
inline uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A 4 x 2 opaque PNG.
inline std::vector<uint8_t> small_png() {
  static const char hex[] =
      "89504e470d0a1a0a0000000d4948445200000004000000020802000000f0caea340000001249444154789c63"
      "e41291638001260624000005da0040f9bb9d460000000049454e44ae426082";
  std::vector<uint8_t> bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return bytes;
}

class StandInTest : public ::testing::Test {
 protected:
  StandInTest() {
    log_ = tmp_.path() / "stand_in.log";
    std::ofstream(log_).flush();
    const char* python = std::getenv("ZANBREL_TEST_PYTHON");
    env_.set("ZANBREL_SAM3_PYTHON", python ? python : "/usr/bin/python3")
        .unset("ZANBREL_REMOVE_BACKGROUND_PYTHON")
        .set("ZANBREL_SAM3_INFERENCE_SRC", ZANBREL_SOURCE_DIR "/inference/tests/stand_in")
        .set("ZANBREL_SAM3_SERVER_PORT", std::to_string(free_port()))
        .set("ZANBREL_REMOVE_BACKGROUND_SERVER_PORT", std::to_string(free_port()))
        .set("ZANBREL_SAM3_DEVICE", "cpu")
        .set("ZANBREL_REMOVE_BACKGROUND_DEVICE", "cpu")
        .unset("ZANBREL_REMOVE_BACKGROUND_MAX_SIDE")
        .set("STAND_IN_LOG", log_.string())
        .unset("STAND_IN_MODE")
        .unset("STAND_IN_LISTEN_AFTER")
        .unset("STAND_IN_HEALTH_DELAY")
        .unset("STAND_IN_REQUEST_DELAY")
        .unset("STAND_IN_DETECTIONS")
        .unset("STAND_IN_ANSWER");
  }
  // Removing the log stops every stand-in this test started.
  ~StandInTest() override {
    std::error_code ignored;
    std::filesystem::remove(log_, ignored);
    ::usleep(400'000);
  }

  static ServerKind quick(ServerKind kind) {
    kind.ready_within = std::chrono::seconds(10);
    kind.poll_every = std::chrono::milliseconds(100);
    kind.health_timeout = std::chrono::milliseconds(500);
    kind.request_timeout = std::chrono::seconds(5);
    return kind;
  }

  // The log's lines that hold `key`.
  std::vector<std::string> log_lines(const std::string& key) const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (line.find("\"" + key + "\"") != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Folders of requests still in the temporary directory.
  int exchange_folders_left() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path()))
      n += entry.path().filename().string().starts_with("zanbrel-inference-");
    return n;
  }

  PrivateTmpdir tmp_;
  std::filesystem::path log_;
  ScopedEnv env_;
};

}  // namespace zanbrel::inference
