// The address-space check before large device allocations.
#include "gpu/src/address_space.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace zanbrel::gpu {

namespace {
constexpr uint64_t kSmallest = uint64_t{1} << 20;
}  // namespace

GpuResult<void> check_address_space(uint64_t bytes, const std::string& what) {
  if (bytes < kSmallest) return {};
  // An inaccessible, unreserved mapping costs no memory but counts against the same limit the
  // driver's own mapping will meet.
  void* probe =
      ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) {
    const int error = errno;
    return gpu_fail(GpuErrorKind::OutOfMemory,
                    what + " of " + std::to_string(bytes) +
                        " bytes does not fit in the process's memory: " + std::strerror(error));
  }
  ::munmap(probe, bytes);
  return {};
}

}  // namespace zanbrel::gpu
