/*
 * Holds the error that Guarded returns once its lock is poisoned.
 */
#include "kit/src/guarded.hpp"

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::detail {

std::unexpected<Error> poisoned_lock_error() { return fail(errors::LockFailed{}); }

}  // namespace zanbrel::detail
