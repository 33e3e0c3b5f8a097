// Compiled by the result_is_nodiscard test once per result type (ZANBREL_RESULT names it):
// dropping the result must not compile, while the same call kept (or explicitly discarded) must.
#include "gpu/src/error.hpp"
#include "image_recipe/src/template/template_error.hpp"
#include "kit/src/error.hpp"

namespace {
using zanbrel::Result;
using zanbrel::TemplateResult;
using zanbrel::gpu::GpuResult;

ZANBREL_RESULT<int> parse() { return 1; }
}  // namespace

int main() {
#ifdef ZANBREL_KEEP_RESULT
  (void)parse();
#else
  parse();
#endif
  return 0;
}
