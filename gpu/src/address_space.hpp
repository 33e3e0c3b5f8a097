// Asking the process for room before the driver takes it.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/src/error.hpp"

namespace zanbrel::gpu {

// OutOfMemory naming `what` and its size when the process could not map `bytes` more of
// address space right now (an address-space limit, or no room at all); success otherwise.
//
// The software driver gives device memory from the process's own address space and does not
// check every mapping it makes: past a limit it writes through a failed mapping and the process
// dies. Asking first turns that case into an error. Sizes under a mebibyte are not asked about.
GpuResult<void> check_address_space(uint64_t bytes, const std::string& what);

}  // namespace zanbrel::gpu
