// The file-conversion kinds: encoded image or video bytes in, the converted file's bytes out.
// Each checks its inputs in slot order, hands a copy of the bytes to its conversion and waits for
// it without holding a worker. Cached by the executor, so converting the same bytes with the same
// setting again runs no program.
#include <cstdint>
#include <stop_token>
#include <vector>

#include "file_convert/src/conversion.hpp"
#include "file_convert/src/generated/node_runs.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::node_runs {

namespace {

using Converted = Task<Result<std::vector<uint8_t>>>;
// The execution's cancellation goes along, so that a Ctrl-C ends the program at once.
using Plain = Converted (*)(const ScratchDirectory&, std::vector<uint8_t>, std::stop_token);
using WithSetting = Converted (*)(const ScratchDirectory&, std::vector<uint8_t>, int32_t,
                                  std::stop_token);

Result<std::vector<uint8_t>> bytes_input(const NodeRun& r) {
  const Bytes bytes = ZB_TRY(r.input<TypeKind::Bytes>(0));
  return std::vector<uint8_t>(bytes.span().begin(), bytes.span().end());
}

Result<Type> wrap(Result<std::vector<uint8_t>> converted) {
  if (!converted) return std::unexpected(std::move(converted).error());
  return Type::make<TypeKind::Bytes>(Bytes::make(std::move(*converted)));
}

Task<Result<Type>> convert(NodeRun& r, Plain conversion) {
  Result<std::vector<uint8_t>> bytes = bytes_input(r);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  Result<std::vector<uint8_t>> converted = co_await conversion(
      r.context.scratch_directory(), std::move(*bytes), r.context.cancellation());
  co_return wrap(std::move(converted));
}

Task<Result<Type>> convert(NodeRun& r, WithSetting conversion) {
  Result<std::vector<uint8_t>> bytes = bytes_input(r);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  Result<int32_t> setting = r.input<TypeKind::Int>(1);
  if (!setting) co_return std::unexpected(std::move(setting).error());
  Result<std::vector<uint8_t>> converted = co_await conversion(
      r.context.scratch_directory(), std::move(*bytes), *setting, r.context.cancellation());
  co_return wrap(std::move(converted));
}

}  // namespace

Task<Result<Type>> run(const nodes::FileConvertImageToBmp&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_bmp);
}
Task<Result<Type>> run(const nodes::FileConvertImageToPng&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_png);
}
Task<Result<Type>> run(const nodes::FileConvertImageToTiff&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_tiff);
}
Task<Result<Type>> run(const nodes::FileConvertImageToHeic&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_heic);
}
Task<Result<Type>> run(const nodes::FileConvertImageToJpeg&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_jpeg);
}
Task<Result<Type>> run(const nodes::FileConvertImageToWebP&, NodeRun& r) {
  return convert(r, &file_convert::convert_image_bytes_to_webp);
}
Task<Result<Type>> run(const nodes::FileConvertVideoToGif&, NodeRun& r) {
  return convert(r, &file_convert::convert_video_bytes_to_gif);
}
Task<Result<Type>> run(const nodes::FileConvertVideoToMP4&, NodeRun& r) {
  return convert(r, &file_convert::convert_video_bytes_to_mp4);
}
Task<Result<Type>> run(const nodes::FileConvertVideoToWebM&, NodeRun& r) {
  return convert(r, &file_convert::convert_video_bytes_to_webm);
}

}  // namespace zanbrel::node_runs
