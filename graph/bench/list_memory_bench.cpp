// Prints what large lists cost in memory when made by executing a graph: an Int range of 2^24
// items and a 16 MiB string split into characters. Each case runs in a child process of its own,
// so its peak resident size (VmHWM) is its alone; the figure per item is the growth of that peak
// over the resident size before the execution. Figures only; nothing is asserted.
//
// Optional argument: the string size in MiB (default 16).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or 0.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// Text of `bytes` bytes: words of ASCII letters, the common case for text split into characters.
std::string sample_text(size_t bytes) {
  static constexpr char kPattern[] = "the quick brown fox jumps over the lazy dog. ";
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += kPattern[text.size() % (sizeof kPattern - 1)];
  return text;
}

// Executes `graph`, keeps its list while the peak is read, and prints the figures.
int measure(const char* name, const Graph& graph, double raw_bytes_per_item) {
  auto context = block_on(Context::create(context::current_dir_root_path()));
  if (!context) {
    std::printf("%s: no context: %s\n", name, context.error().message().c_str());
    return 1;
  }
  const long before = status_kib("VmRSS");
  Result<Type> value = Graph::execute_blocking(graph, *context, Handle::create());
  const long peak = status_kib("VmHWM");
  const long held = status_kib("VmRSS");
  if (!value) {
    std::printf("%s: execution failed: %s\n", name, value.error().message().c_str());
    return 1;
  }
  const size_t items = value->as_generic_list()->size();
  const double per_item = (peak - before) * 1024.0 / static_cast<double>(items);
  std::printf(
      "%-34s %10zu items  peak %8.1f MiB  held %8.1f MiB  %7.1f B/item peak  %7.1f B/item held  "
      "(%.0fx raw)\n",
      name, items, (peak - before) / 1024.0, (held - before) / 1024.0, per_item,
      (held - before) * 1024.0 / static_cast<double>(items), per_item / raw_bytes_per_item);
  return 0;
}

// Runs `body` in a child process so that its peak is not mixed with another case's.
template <class Body>
void in_child(Body body) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const int code = body();
    std::fflush(stdout);
    std::_Exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  in_child([] {
    constexpr int32_t kCount = 1 << 24;
    return measure("IntRange of 2^24",
                   Graph::int_range(Graph::int_constant(0), Graph::int_constant(kCount - 1)),
                   sizeof(int32_t));
  });
  in_child([mib] {
    const std::string name = std::to_string(mib) + " MiB string to characters";
    return measure(name.c_str(),
                   Graph::string_to_character_list(Graph::string_constant(sample_text(mib << 20))),
                   1);
  });
  return 0;
}
