// Turning an exception that escaped a task into the engine's Error.
#include "kit/src/runtime/task.hpp"

#include <exception>
#include <string>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::detail {

Error error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& exception) {
    return errors::InternalUnexpected{std::string(exception.what())};
  } catch (...) {
    return errors::InternalUnexpected{"unknown exception escaped a task"};
  }
}

}  // namespace zanbrel::detail
