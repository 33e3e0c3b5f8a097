// Prints what one look at a child's progress costs the host in processor time, with no other
// connection on the machine and with many idle loopback connections held by another process: a
// look reads only the watched processes' own sockets, so the two figures should be alike.
// Figures only; nothing is asserted. Usage: kit_process_look_bench [idle connections]
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/src/runtime/process_progress.hpp"

namespace zanbrel {
namespace {

using Seconds = std::chrono::duration<double>;

Seconds cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         Seconds((usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
}

// A listener on the loopback, and its port.
int listen_loopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4096) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

// Processes that open `count` idle connections among themselves and hold them until killed,
// as many as the limit on open descriptors asks; returns them once the connections are open.
std::vector<pid_t> hold_idle_connections(int count) {
  constexpr int kPerProcess = 4000;  // 8000 descriptors each
  std::vector<pid_t> holders;
  for (int opened = 0; opened < count; opened += kPerProcess) {
    const int here = std::min(kPerProcess, count - opened);
    int ready[2];
    if (::pipe(ready) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const rlim_t wanted = static_cast<rlim_t>(2 * here + 64);
      rlimit files{};
      ::getrlimit(RLIMIT_NOFILE, &files);
      files.rlim_cur = std::max(files.rlim_cur, std::min(wanted, files.rlim_max));
      ::setrlimit(RLIMIT_NOFILE, &files);
      uint16_t port = 0;
      const int listener = listen_loopback(port);
      for (int i = 0; i < here; ++i) {
        if (connect_loopback(port) < 0 || ::accept(listener, nullptr, nullptr) < 0) _exit(1);
      }
      if (::write(ready[1], "x", 1) != 1) _exit(1);
      ::pause();
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    if (pid > 0) holders.push_back(pid);
    if (pid < 0 || ::read(ready[0], &byte, 1) != 1) std::fprintf(stderr, "a holder failed\n");
    ::close(ready[0]);
  }
  return holders;
}

// A child holding one connected socket, sleeping.
pid_t sleeper_with_a_socket() {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  uint16_t port = 0;
  const int listener = listen_loopback(port);
  connect_loopback(port);
  ::accept(listener, nullptr, nullptr);
  ::pause();
  _exit(0);
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The processor time of one look, averaged over many: the first look at a child (each tool run
// for a frame is a new child), and a look after many.
struct LookCost {
  Seconds first;
  Seconds later;
};

LookCost one_look(pid_t child) {
  constexpr int kFirstLooks = 300;
  constexpr int kLaterLooks = 3000;
  LookCost cost;
  Seconds before = cpu_time();
  for (int i = 0; i < kFirstLooks; ++i) ProcessCounterReader(child).read();
  cost.first = (cpu_time() - before) / kFirstLooks;
  ProcessCounterReader reader(child);
  reader.read();
  before = cpu_time();
  for (int i = 0; i < kLaterLooks; ++i) reader.read();
  cost.later = (cpu_time() - before) / kLaterLooks;
  return cost;
}

void print(const char* what, const LookCost& cost) {
  std::printf("  %-24s first look %8.1f us, later looks %8.1f us of processor\n", what,
              cost.first.count() * 1e6, cost.later.count() * 1e6);
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  const int idle = argc > 1 ? std::atoi(argv[1]) : 20000;
  const pid_t child = sleeper_with_a_socket();
  ::usleep(200000);
  std::printf("a look at a child holding one socket:\n");
  print("no other connection", one_look(child));
  const std::vector<pid_t> holders = hold_idle_connections(idle);
  const std::string label = std::to_string(idle) + " idle connections";
  print(label.c_str(), one_look(child));
  for (const pid_t holder : holders) stop(holder);
  stop(child);
}
