// What a refusal in a forked child says to do instead. A child forked from a process that uses the
// engine inherits its objects without the threads, device and folders behind them, so it can
// neither use them nor start the engine afresh; a process started anew can.
#pragma once

#include <string_view>

namespace zanbrel {

inline constexpr std::string_view kForkedChildAdvice =
    "make the engine's objects in a process started with multiprocessing's spawn or forkserver "
    "method, or with subprocess";

}  // namespace zanbrel
