// Version-4 UUIDs from getrandom.
#include "kit/src/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace zanbrel {

Result<std::string> random_uuid_v4() {
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal, so it loops until all
  // 16 are filled; EINTR retries, and any other error fails.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    filled += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 16 bytes into groups of 4, 2, 2, 2 and 6,
    // which is 32 digits plus 4 hyphens, the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace zanbrel
