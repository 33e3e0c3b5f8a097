/*
 * Records the constructing process's id and later compares it against the calling process's id.
 */
#include "kit/src/runtime/process_owner.hpp"

namespace zanbrel {

ProcessOwner::ProcessOwner() noexcept : pid_(current_process_id()) {}

bool ProcessOwner::is_current() const noexcept { return current_process_id() == pid_; }

}  // namespace zanbrel
