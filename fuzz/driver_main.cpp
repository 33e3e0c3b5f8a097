// The main() of every fuzz driver where libFuzzer is not used (GCC cannot link it).
//
//   DRIVER PATH...                  runs each file, and each file of each folder (names starting
//                                   with "." skipped); replays a corpus and its regression
//                                   inputs, or, built with AFL++'s afl-g++, is an AFL target
//                                   (afl-fuzz ... -- DRIVER @@).
//   DRIVER -mutate SECONDS PATH...  (fuzz builds only) mutates the seed files at random
//                                   in-process for that long, steered by the driver's hints.
//                                   When an input stops the process (sanitizer report, signal,
//                                   or more than 10 s on one input) it is written to
//                                   ./mutate-input first.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.hpp"

#ifdef ZANBREL_FUZZ_MUTATION
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "fuzz/mutator.hpp"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace {

using zanbrel::fuzz::Bytes;
namespace fs = std::filesystem;

// The files `paths` name, folders expanded one level, in a stable order; false when a path
// does not exist, so a mistyped corpus folder fails the run instead of passing empty.
bool list_inputs(const std::vector<std::string>& paths, std::vector<std::string>& out) {
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<std::string> files;
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
          files.push_back(entry.path().string());
        }
      }
      std::sort(files.begin(), files.end());
      out.insert(out.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(path, ec)) {
      out.push_back(path);
    } else {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool read_file(const std::string& path, Bytes& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), {});
  return true;
}

int replay(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    Bytes bytes;
    if (!read_file(path, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs, no failure\n", files.size());
  return 0;
}

#ifdef ZANBREL_FUZZ_MUTATION

constexpr int kHangSeconds = 10;

// The input being run, for the handlers below; only read while the main thread is inside it.
const uint8_t* g_input = nullptr;
size_t g_input_size = 0;
std::atomic<uint64_t> g_runs{0};

// Async-signal-safe: open and write only.
void dump_input() {
  const int fd = open("mutate-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_input_size) {
    const ssize_t n = write(fd, g_input + done, g_input_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

extern "C" void on_fatal_signal(int signal) {
  dump_input();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void watch_for_hangs() {
  uint64_t last = g_runs.load();
  int still = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t now = g_runs.load();
    still = now == last ? still + 1 : 0;
    last = now;
    if (still >= kHangSeconds) {
      dump_input();
      std::fprintf(stderr, "one input ran longer than %d s; written to ./mutate-input\n",
                   kHangSeconds);
      std::_Exit(3);
    }
  }
}

int run_mutation(double seconds, const std::vector<std::string>& files) {
  std::vector<Bytes> seeds;
  for (const std::string& path : files) {
    Bytes b;
    if (read_file(path, b)) seeds.push_back(std::move(b));
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files\n");
    return 1;
  }
  // AddressSanitizer reports faults itself and then calls the death callback; its own signal
  // handlers must stay in place. It leaves SIGILL, which a driver's failed check
  // (__builtin_trap) raises, alone.
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(dump_input);
  std::signal(SIGABRT, on_fatal_signal);
  std::signal(SIGILL, on_fatal_signal);
#else
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    std::signal(signal, on_fatal_signal);
#endif
  std::thread(watch_for_hangs).detach();

  const zanbrel::fuzz::MutationHints& hints = zanbrel::fuzz::mutation_hints();
  std::mt19937_64 rng(std::random_device{}());
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  Bytes input;
  while (std::chrono::steady_clock::now() < end) {
    for (int k = 0; k < 64; ++k) {
      input = seeds[rng() % seeds.size()];
      zanbrel::fuzz::mutate(input, seeds, hints, rng);
      g_input = input.data();
      g_input_size = input.size();
      LLVMFuzzerTestOneInput(input.data(), input.size());
      g_runs.fetch_add(1, std::memory_order_relaxed);
    }
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto runs = static_cast<unsigned long long>(g_runs.load());
  std::printf("%llu inputs in %.0f s (%.0f per second), no failure\n", runs, took, runs / took);
  return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const bool mutating = argc >= 3 && std::strcmp(argv[1], "-mutate") == 0;
  std::vector<std::string> files;
  if (!list_inputs(std::vector<std::string>(argv + (mutating ? 3 : 1), argv + argc), files)) {
    return 1;
  }
  if (!mutating) return replay(files);
#ifdef ZANBREL_FUZZ_MUTATION
  return run_mutation(std::atof(argv[2]), files);
#else
  std::fprintf(stderr, "-mutate needs a build configured with -DZANBREL_FUZZ=ON\n");
  return 1;
#endif
}
