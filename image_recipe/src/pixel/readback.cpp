// Texture readback through a mapped buffer with padded rows.
#include "image_recipe/src/pixel/readback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include "gpu/src/buffer.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/format.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/queue.hpp"
#include "image_recipe/src/source/shader_template_set.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"
#include "kit/src/runtime/oneshot.hpp"

namespace zanbrel {
namespace {

// The key is one fixed string, so every call to convert_to_rgba32float that uses the same render
// pipeline cache finds the same pipeline after the first build.
struct ConvertPipelineKey final : PipelineCacheKeyable {
  std::string pipeline_cache_key() const override { return "readback_convert_rgba32float"; }
};

Result<gpu::RenderPipeline> build_convert_pipeline(const gpu::Device& device) {
  // One triangle over the whole target copying each source texel, widened to single precision.
  const std::string wgsl =
      ZB_TRY(render_shader_template("readback_convert.wgsl", TemplateContext{}));
  auto module = device.create_shader_module("readback convert", wgsl);
  if (!module) return fail(module.error());
  gpu::RenderPipelineDesc desc;
  desc.label = "readback convert pipeline";
  desc.vertex_module = *module;
  desc.targets.push_back(
      gpu::ColorTarget{gpu::TextureFormat::RGBA32Float, std::nullopt, gpu::color_write_all});
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return fail(pipeline.error());
  return std::move(*pipeline);
}

// The source is bound as entry 0 of group 0, using the pipeline's own layout for that group. One
// triangle is drawn into the target and the commands are submitted without waiting. A later copy
// submitted on the same queue runs after this draw.
Result<void> record_convert_pass(const Context& context, const gpu::RenderPipeline& pipeline,
                                 const gpu::Texture& source, const gpu::Texture& target) {
  const gpu::Device& device = context.device();
  auto source_view = source.create_view();
  if (!source_view) return fail(source_view.error());
  auto target_view = target.create_view();
  if (!target_view) return fail(target_view.error());
  auto layout = pipeline.bind_group_layout(0);
  if (!layout) return fail(layout.error());
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry{0, *source_view}};
  auto bind_group = device.create_bind_group("readback convert bind group", *layout, entries);
  if (!bind_group) return fail(bind_group.error());

  auto encoder = device.create_command_encoder("readback convert encoder");
  gpu::RenderPassDesc pass_desc{
      "readback convert pass",
      {gpu::ColorAttachment{*target_view, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, {}}}};
  auto pass = encoder.begin_render_pass(pass_desc);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, *bind_group);
  // Three vertices and one instance: the single triangle over the whole target.
  pass.draw(3, 1, 0, 0);
  pass.end();
  auto commands = encoder.finish();
  if (!commands) return fail(commands.error());
  auto submitted = context.queue().submit(*commands);
  if (!submitted) return fail(submitted.error());
  return {};
}

// RGBA32Float breaks out of the switch to the final return. That return also serves any value
// outside the three cases.
CPUTexture::Rows rows_for(TextureFormat format, uint32_t height, std::span<const std::byte> mapped,
                          const ReadbackLayout& layout) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return load_rows<PixelRGBAU8>(height, mapped, layout.padded_row_bytes, layout.row_bytes);
    case TextureFormat::RGBA16Float:
      return load_rows<PixelRGBAF16>(height, mapped, layout.padded_row_bytes, layout.row_bytes);
    case TextureFormat::RGBA32Float:
      break;
  }
  return load_rows<PixelRGBAF32>(height, mapped, layout.padded_row_bytes, layout.row_bytes);
}

// Four channels of 1, 2 or 4 bytes each. Any other value gives 0, which makes row_bytes 0 in
// readback_layout.
uint32_t bytes_per_pixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return 4;
    case TextureFormat::RGBA16Float:
      return 8;
    case TextureFormat::RGBA32Float:
      return 16;
  }
  return 0;
}

// Records the copy of texture rows [begin, begin + rows) into the start of `buffer` and submits
// it.
Result<void> submit_copy(const Context& context, const gpu::Texture& texture,
                         const gpu::Buffer& buffer, const ReadbackLayout& layout, uint32_t begin,
                         uint32_t rows) {
  // The copy always writes to offset 0, so every strip reuses the same first bytes of the buffer.
  // Each row starts padded_row_bytes after the previous one, and the copy covers `rows` rows of
  // the full width, starting at texture row `begin`.
  auto encoder = context.device().create_command_encoder("Texture to Buffer Encoder");
  encoder.copy_texture_to_buffer(texture, gpu::TextureOrigin{0, begin, 0, 0}, buffer,
                                 gpu::BufferLayout{0, layout.padded_row_bytes, rows},
                                 gpu::Extent{texture.width(), rows, 1});
  auto commands = encoder.finish();
  if (!commands) return fail(commands.error());
  auto submitted = context.queue().submit(*commands);
  if (!submitted) return fail(submitted.error());
  return {};
}

using MapResult = gpu::GpuResult<void>;

}  // namespace

// check_device runs first, so a lost device reports its own error before the raw device handles
// are compared.
Result<void> made_on_device_of(const Context& context, const gpu::Texture& texture) {
  ZB_TRY_VOID(context.check_device());
  if (texture.device().raw() == context.device().raw()) return {};
  return fail(gpu::GpuError{gpu::GpuErrorKind::DeviceLost,
                            "the texture was made on a device this context no longer uses"},
              "the texture cannot be read back");
}

Result<TextureFormat> readback_format(gpu::TextureFormat format) {
  if (std::optional<TextureFormat> known = texture_format_from_gpu(format)) return *known;
  return fail(errors::UnsupportedTextureFormat{});
}

// Suppose rows are padded up to a multiple of 256. Then RGBA8Unorm at width 100 gives
// bytes_per_pixel 4, row_bytes 400 and padded_row_bytes 512, and a height of 3 gives total_bytes
// 1536.
ReadbackLayout readback_layout(TextureFormat format, uint32_t width, uint32_t height) {
  ReadbackLayout layout;
  layout.format = format;
  layout.bytes_per_pixel = bytes_per_pixel(format);
  layout.row_bytes = layout.bytes_per_pixel * width;
  layout.padded_row_bytes = gpu::padded_bytes_per_row(layout.row_bytes);
  layout.total_bytes = uint64_t{layout.padded_row_bytes} * height;
  return layout;
}

Result<void> check_readback_size(const ReadbackLayout& layout, uint64_t max_buffer_size) {
  if (layout.total_bytes > max_buffer_size) {
    return fail(errors::BufferTooLarge{max_buffer_size, layout.total_bytes});
  }
  return {};
}

// The widened copy has the source's width and height with one layer. Its TextureHandle keeps the
// pooled texture for as long as the caller holds it.
Result<TextureHandle> convert_to_rgba32float(const Context& unpinned, const gpu::Texture& texture) {
  const Context context = unpinned.pinned_to_device();
  ZB_TRY_VOID(made_on_device_of(context, texture));
  TextureHandle converted = ZB_TRY(
      context.get_texture_exact(TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA32Float,
                                           texture.width(), texture.height(), 1}));
  auto cache = context.render_pipeline_cache();
  // The lambda runs only on a cache miss. It captures `context` by reference, which is valid
  // because get_or_create is called within this scope.
  auto pipeline = ZB_TRY(cache.get_or_create(
      ConvertPipelineKey{}, [&] { return build_convert_pipeline(context.device()); }));
  ZB_TRY_VOID(record_convert_pass(context, *pipeline, texture, converted.texture()));
  return converted;
}

// Only RGBA16Float textures on the OpenGL or OpenGLES backend are converted. Adapter info is asked
// for only in that case, and a failure to get it fails the readback.
Result<std::optional<TextureHandle>> readback_ready(const Context& context,
                                                    const gpu::Texture& texture,
                                                    TextureFormat format) {
  if (format != TextureFormat::RGBA16Float) return std::optional<TextureHandle>();
  auto info = context.adapter().info();
  if (!info) return fail(info.error());
  if (info->backend != gpu::BackendType::OpenGL && info->backend != gpu::BackendType::OpenGLES) {
    return std::optional<TextureHandle>();
  }
  return std::optional<TextureHandle>(ZB_TRY(convert_to_rgba32float(context, texture)));
}

// Both variants must hold the same pixel type; otherwise std::get throws. read_rows appends only
// strips from one reader, whose format is fixed, so their types always match. The rows of `more`
// are moved, not copied.
void append_rows(CPUTexture::Rows& all, CPUTexture::Rows&& more) {
  std::visit(
      [&](auto& into) {
        auto& from = std::get<std::decay_t<decltype(into)>>(more);
        into.insert(into.end(), std::make_move_iterator(from.begin()),
                    std::make_move_iterator(from.end()));
      },
      all);
}

CPUTexture::Kind readback_kind(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGBA8Unorm:
      return CPUTexture::Kind::RGBAU8;
    case TextureFormat::RGBA16Float:
      return CPUTexture::Kind::RGBAF16;
    case TextureFormat::RGBA32Float:
      break;
  }
  return CPUTexture::Kind::RGBAF32;
}

// A read in progress holds a reference to State. State lives behind a unique_ptr, so it stays at
// the same address if the reader itself is moved.
struct TextureRowReader::State {
  Context context;       // pinned to the device of the texture and the buffer
  gpu::Texture texture;  // the one read: the widened copy when there is one
  // Holding the handle keeps the widened pooled texture alive while `texture` refers to it.
  std::optional<TextureHandle> widened;
  ReadbackLayout layout;  // of one strip
  uint32_t strip_rows = 0;
  TrackedBuffer buffer;
};

TextureRowReader::TextureRowReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextureRowReader::TextureRowReader(TextureRowReader&&) noexcept = default;
TextureRowReader& TextureRowReader::operator=(TextureRowReader&&) noexcept = default;
TextureRowReader::~TextureRowReader() = default;

uint32_t TextureRowReader::width() const { return state_->texture.width(); }
uint32_t TextureRowReader::height() const { return state_->texture.height(); }
TextureFormat TextureRowReader::format() const { return state_->layout.format; }
uint32_t TextureRowReader::strip_rows() const { return state_->strip_rows; }

Result<TextureRowReader> TextureRowReader::make(const Context& unpinned,
                                                const gpu::Texture& texture, uint64_t strip_bytes) {
  // Every strip is read on the device the texture and the reader's buffer were made on.
  const Context context = unpinned.pinned_to_device();
  ZB_TRY_VOID(made_on_device_of(context, texture));
  TextureFormat format = ZB_TRY(readback_format(texture.format()));
  // The buffer is sized for one layer, so a texture with more layers is refused before anything is
  // made.
  if (texture.layers() != 1) {
    return invalid_input(fmt::format(
        "texture readback needs a texture with one layer, this one has {}", texture.layers()));
  }
  std::optional<TextureHandle> widened = ZB_TRY(readback_ready(context, texture, format));
  // After widening, both the source texture and the format switch to the rgba32float copy.
  const gpu::Texture& source = widened ? widened->texture() : texture;
  if (widened) format = TextureFormat::RGBA32Float;

  const ReadbackLayout row = readback_layout(format, source.width(), 1);
  // With the default 2 MiB (2097152 bytes) and an RGBA32Float row of width 4096 (65536 bytes,
  // already a multiple of 256), a strip is 32 rows. The clamp gives 10 rows for a texture 10 rows
  // tall, and 1 row when a single row exceeds strip_bytes.
  const uint32_t strip_rows = uint32_t(
      std::clamp<uint64_t>(strip_bytes / row.padded_row_bytes, 1, uint64_t{source.height()}));
  const ReadbackLayout layout = readback_layout(format, source.width(), strip_rows);
  // Only the strip buffer is checked against the device limit, not the whole texture.
  ZB_TRY_VOID(check_readback_size(layout, context.device().limits().max_buffer_size));
  // The buffer is a copy destination that can be mapped for reading, and it is not mapped at
  // creation.
  auto made = context.device().create_buffer(
      gpu::BufferDesc{"Readback Buffer", layout.total_bytes,
                      gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst, false});
  if (!made) return fail(made.error());
  auto state =
      std::make_unique<State>(State{context, source, std::move(widened), layout, strip_rows,
                                    ZB_TRACKED_BUFFER(std::move(*made), "Readback Buffer")});
  return TextureRowReader(std::move(state));
}

Task<Result<CPUTexture::Rows>> TextureRowReader::read(uint32_t begin, uint32_t end) const {
  const State& s = *state_;
  // With strip_rows 32 and height 100, read(96, 100) reads 4 rows. read(64, 100) fails because 36
  // rows exceed 32, and read(5, 5) fails because the range is empty.
  if (begin >= end || end > height() || end - begin > s.strip_rows) {
    co_return internal_error(
        fmt::format("readback of rows {} to {} of a texture of {} rows, {} at once", begin, end,
                    height(), s.strip_rows));
  }
  const uint32_t rows = end - begin;
  // Only the bytes of the rows just copied are mapped, not the whole buffer.
  const uint64_t bytes = uint64_t{s.layout.padded_row_bytes} * rows;
  ZB_CO_TRY_VOID(s.context.check_device());
  ZB_CO_TRY_VOID(submit_copy(s.context, s.texture, s.buffer.buffer(), s.layout, begin, rows));

  // The one-shot channel turns map_read's completion callback into a value this coroutine can
  // await.
  auto [sender, receiver] = OneShot<MapResult>::create();
  s.buffer.buffer().map_read(0, bytes, [sender = std::move(sender)](MapResult result) mutable {
    sender.send(std::move(result));
  });
  std::optional<MapResult> mapped = co_await receiver;
  // The receiver yields nothing when the sender is dropped without sending.
  if (!mapped) co_return internal_error("buffer map channel closed before completion");
  if (!*mapped) co_return fail(mapped->error(), "buffer map failed during texture readback");
  // A lost device still maps the buffer, but the copy into it never ran.
  if (Result<void> working = s.context.check_device(); !working) {
    // The buffer is unmapped on every exit after a successful map, so the next read can map it
    // again.
    s.buffer.buffer().unmap();
    co_return std::unexpected(std::move(working).error());
  }
  auto range = s.buffer.buffer().mapped_range(0, bytes);
  if (!range) {
    s.buffer.buffer().unmap();
    co_return fail(range.error(), "failed to get mapped buffer range");
  }
  // load_rows copies each row into its own vector, so the pixels remain valid after the unmap
  // below.
  CPUTexture::Rows pixels = rows_for(s.layout.format, rows, *range, s.layout);
  s.buffer.buffer().unmap();
  co_return pixels;
}

Task<Result<CPUTexture::Rows>> read_rows(const TextureRowReader& reader, uint32_t begin,
                                         uint32_t end) {
  std::optional<CPUTexture::Rows> all;
  for (uint32_t first = begin; first < end; first += reader.strip_rows()) {
    Result<CPUTexture::Rows> strip =
        co_await reader.read(first, std::min(end, first + reader.strip_rows()));
    // The first failing strip ends the read, and the strips already read are discarded.
    if (!strip) co_return std::unexpected(std::move(strip).error());
    if (all)
      append_rows(*all, std::move(*strip));
    else
      all = std::move(*strip);
  }
  if (!all) co_return internal_error("a readback of no rows");
  co_return std::move(*all);
}

// The context and texture are taken by value, so the coroutine frame owns them across suspensions.
// The reader is a local of that frame and outlives the awaited read_rows.
Task<Result<CPUTexture>> cpu_texture_from_gpu(Context context, gpu::Texture texture) {
  Result<TextureRowReader> reader = TextureRowReader::make(context, texture);
  if (!reader) co_return std::unexpected(std::move(reader).error());
  Result<CPUTexture::Rows> rows = co_await read_rows(*reader, 0, reader->height());
  if (!rows) co_return std::unexpected(std::move(rows).error());
  co_return CPUTexture::make(std::move(*rows));
}

}  // namespace zanbrel
