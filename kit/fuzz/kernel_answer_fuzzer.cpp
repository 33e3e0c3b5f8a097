// Fuzz driver of the kernel texts and answers the stall watch reads. The first byte chooses, by
// its remainder by 3: 0, the rest is a /proc/PID/stat text, whose fields must come from after
// the last ')' of the name; 1, the rest is one read of a netlink answer of the socket tables,
// walked as an answer to request 7, each socket's attributes read for their byte counts; 2, the
// rest is a schedstat text, whose figures must be numbers written in it. Nothing may be read
// outside the bytes given.
#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/socket_diag.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"

namespace {

void check_stat(std::string_view text) {
  const std::optional<zanbrel::ProcessStat> stat = zanbrel::parse_process_stat(text);
  // A text without a closing parenthesis has no fields to read.
  if (stat && text.rfind(')') == std::string_view::npos) __builtin_trap();
}

void check_schedstat(std::string_view text) {
  const std::optional<zanbrel::SchedStat> figures = zanbrel::parse_schedstat(text);
  if (!figures) return;
  for (const uint64_t figure : {figures->ran_ns, figures->waited_ns, figures->turns})
    if (text.find(std::to_string(figure)) == std::string_view::npos) __builtin_trap();
}

void walk_answer(const uint8_t* data, size_t size) {
  // Aligned as the receive buffer is; exactly as long as the input, so that a read past it is
  // the sanitizer's to see.
  std::vector<nlmsghdr> storage(size / sizeof(nlmsghdr) + 1);
  std::memcpy(storage.data(), data, size);
  const std::span<const char> received(reinterpret_cast<const char*>(storage.data()), size);
  for (const bool dump : {true, false}) {
    (void)zanbrel::walk_diag_answer(
        received, 7, dump, [&](const inet_diag_msg& socket, unsigned attributes_length) {
          const char* end = received.data() + received.size();
          const char* after = reinterpret_cast<const char*>(&socket + 1);
          if (after + attributes_length > end) __builtin_trap();
          (void)zanbrel::diag_socket_bytes(socket, attributes_length);
        });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      check_stat(text);
      break;
    case 1:
      walk_answer(data + 1, size - 1);
      break;
    default:
      check_schedstat(text);
  }
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {")", "(", " ", "R ", "Z ", "S ", "0 ", "18446744073709551615 ", "-1 ", "\n",
                 std::string_view("\x14\x00\x00\x00", 4), std::string_view("\x07\x00\x00\x00", 4),
                 std::string_view("\x02\x00", 2), std::string_view("\x03\x00", 2),
                 std::string_view("\x14\x00", 2)},
      .big_endian = false};
  return hints;
}
