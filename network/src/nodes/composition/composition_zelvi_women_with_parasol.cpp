// CompositionZelviWomenWithParasol: a fixed sample photograph, loaded through a private graph of
// ordinary nodes (string, bytes from URL, image from bytes, composition from image). The private
// nodes are cached, so within a context only the first run downloads and decodes the picture.
#include "kit/src/context.hpp"
#include "network/src/generated/node_runs.hpp"

namespace zanbrel::node_runs {

namespace {
// A public-domain photograph on Wikimedia Commons (NASA, 1972).
constexpr char kSampleAddress[] =
    "https://upload.wikimedia.org/wikipedia/commons/9/97/The_Earth_seen_from_Apollo_17.jpg";
}  // namespace

Task<Result<Type>> run(const nodes::CompositionZelviWomenWithParasol&, NodeRun& r) {
  const Graph root = Graph::composition_from_image(
      Graph::image_from_bytes(Graph::bytes_from_u_r_l(Graph::string_constant(kSampleAddress))));
  Result<Type> out = co_await Graph::execute(root, r.context, r.handle);
  if (!out) co_return std::unexpected(std::move(out).error());
  if (Result<CompositionValue> composition = out->as_composition(); !composition)
    co_return std::unexpected(std::move(composition).error());
  co_return std::move(*out);
}

}  // namespace zanbrel::node_runs
