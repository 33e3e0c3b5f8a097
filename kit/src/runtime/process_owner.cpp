#include "kit/src/runtime/process_owner.hpp"

#include <unistd.h>

namespace zanbrel {

ProcessOwner::ProcessOwner() noexcept : pid_(::getpid()) {}

bool ProcessOwner::is_current() const noexcept { return ::getpid() == pid_; }

}  // namespace zanbrel
