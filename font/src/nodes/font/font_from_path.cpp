// FontFromPath: the font in the file or at the URL its string names, read by the loading rule.
// Cached by the executor, so a repeated execution with the same locator reads nothing again.
#include <memory>

#include "font/src/generated/node_runs.hpp"
#include "font/src/lib.hpp"
#include "network/src/load_locator.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::FontFromPath&, NodeRun& r) {
  Result<std::vector<uint8_t>> bytes = co_await network::load_locator_input(r, 0);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  Result<Font> font = Font::create(std::move(*bytes));
  if (!font) co_return std::unexpected(std::move(font).error());
  const UniqueId id = font->unique_id();
  co_return Type::make<TypeKind::Font>(
      Identified<Font>{id, std::make_shared<const Font>(std::move(*font)),
                       [](const Font& f) { return f.held_bytes(); }});
}

}  // namespace zanbrel::node_runs
