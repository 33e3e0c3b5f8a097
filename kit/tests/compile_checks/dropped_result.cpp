// Compiled by the result_is_nodiscard test: dropping a Result must not compile, while the same
// call kept (or explicitly discarded) must.
#include "kit/src/error.hpp"

namespace {
zanbrel::Result<int> parse() { return 1; }
}  // namespace

int main() {
#ifdef ZANBREL_KEEP_RESULT
  (void)parse();
#else
  parse();
#endif
  return 0;
}
