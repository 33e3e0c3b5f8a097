// Random version-4 UUIDs for names that must not collide (scratch folders and files).
#pragma once

#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

// Lower-case hyphenated form, 8-4-4-4-12 hexadecimal digits, from the system's random source.
// Fails with IoFailed only if the system cannot supply random bytes.
Result<std::string> random_uuid_v4();

}  // namespace zanbrel
