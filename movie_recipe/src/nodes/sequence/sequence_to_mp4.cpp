// SequenceToMp4: the sequence rendered and encoded into MP4 bytes, with each frame's progress
// recorded in the execution's handle. The scratch file is deleted once read.
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::SequenceToMp4&, NodeRun& r) {
  auto sequence = sequence_input(r, 0);
  const auto recipe = ZB_CO_TRY(std::move(sequence));
  auto rate = r.input<TypeKind::Int>(1);
  const int32_t frame_rate = ZB_CO_TRY(std::move(rate));
  auto progress = [handle = r.handle, id = r.id](float done) {
    (void)handle.update_status_percent_done(id, done);
  };
  auto exporting = export_mp4_bytes(*recipe, r.context, frame_rate, progress);
  Result<std::vector<uint8_t>> bytes = co_await std::move(exporting);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  co_return Type::make<TypeKind::Bytes>(Bytes::make(std::move(*bytes)));
}

}  // namespace zanbrel::node_runs
