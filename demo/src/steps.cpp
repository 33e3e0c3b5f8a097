// Compute check and gradient rendering for the demo.
#include "demo/src/steps.hpp"

#include <cstring>
#include <string>

namespace zanbrel::demo {

namespace {

// Squares each u32 of the bound storage buffer in place. The length check stops invocations past
// the array's end from writing.
constexpr std::string_view kSquareShader = R"(
@group(0) @binding(0) var<storage, read_write> values: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x < arrayLength(&values)) {
    values[id.x] = values[id.x] * values[id.x];
  }
}
)";

// One triangle with corners at (-1, -1), (3, -1) and (-1, 3) covers the whole clip square. uv maps
// x from -1..1 to 0..1 and flips y, so the top row has v = 0. The colour is red u, green v, blue 1
// - u, and fully opaque.
constexpr std::string_view kGradientShader = R"(
struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> Varyings {
  let corners = array(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
  var out: Varyings;
  out.position = vec4<f32>(corners[index], 0.0, 1.0);
  out.uv = vec2<f32>(corners[index].x * 0.5 + 0.5, 0.5 - corners[index].y * 0.5);
  return out;
}

@fragment
fn fs_main(in: Varyings) -> @location(0) vec4<f32> {
  return vec4<f32>(in.uv.x, in.uv.y, 1.0 - in.uv.x, 1.0);
}
)";

}  // namespace

// Uploads 0..1023, squares them in a compute pass, copies the results to a mappable buffer, waits
// for them and compares each value. Any failed creation step returns its error unchanged.
gpu::GpuResult<uint32_t> run_compute_check(const gpu::Device& device) {
  using namespace gpu;
  // 1024 is a multiple of the shader's workgroup size of 64, so 16 workgroups cover every value
  // exactly.
  constexpr uint32_t count = 1024;
  std::vector<uint32_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = i;
  const uint64_t size = count * sizeof(uint32_t);

  // copy_src is needed for the copy into the readback buffer. map_read on that buffer lets
  // read_blocking map it.
  auto data = device.create_buffer_init("values", buffer_usage::storage | buffer_usage::copy_src,
                                        std::as_bytes(std::span(values)));
  if (!data) return std::unexpected(std::move(data.error()));
  auto readback = device.create_buffer(
      {"values readback", size, buffer_usage::map_read | buffer_usage::copy_dst});
  if (!readback) return std::unexpected(std::move(readback.error()));
  auto module = device.create_shader_module("square", kSquareShader);
  if (!module) return std::unexpected(std::move(module.error()));
  auto pipeline = device.create_compute_pipeline({"square", *module, "main"});
  if (!pipeline) return std::unexpected(std::move(pipeline.error()));
  // Group 0 of the pipeline's layout matches @group(0) in the shader, and entry 0 binds the values
  // buffer to @binding(0).
  auto layout = pipeline->bind_group_layout(0);
  if (!layout) return std::unexpected(std::move(layout.error()));
  std::vector<BindGroupEntry> entries{{0, BufferBinding{*data}}};
  auto group = device.create_bind_group("square", *layout, entries);
  if (!group) return std::unexpected(std::move(group.error()));

  auto encoder = device.create_command_encoder("square");
  auto pass = encoder.begin_compute_pass("square");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, *group);
  pass.dispatch_workgroups(count / 64);
  pass.end();
  // The copy is recorded after the pass ends, in the same encoder, so it follows the dispatch.
  encoder.copy_buffer_to_buffer(*data, 0, *readback, 0, size);
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(std::move(commands.error()));
  if (auto submitted = device.queue().submit(*commands); !submitted)
    return std::unexpected(submitted.error());

  auto bytes = readback->read_blocking(0, size);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t got = 0;
    // memcpy reads each u32 without assuming the byte buffer is aligned. The largest expected
    // value, 1023² = 1046529, fits in a u32.
    std::memcpy(&got, bytes->data() + i * sizeof(uint32_t), sizeof got);
    if (got != i * i) {
      return gpu_fail(GpuErrorKind::Internal, "compute check: value " + std::to_string(i) +
                                                  " came back as " + std::to_string(got));
    }
  }
  return count;
}

gpu::GpuResult<std::vector<std::byte>> render_gradient(const gpu::Device& device, uint32_t size) {
  using namespace gpu;
  // render_attachment lets the pass draw into the texture, and copy_src lets it be read back
  // afterwards.
  auto texture =
      device.create_texture({"gradient", size, size, 1, TextureFormat::RGBA8Unorm,
                             texture_usage::render_attachment | texture_usage::copy_src});
  if (!texture) return std::unexpected(std::move(texture.error()));
  auto view = texture->create_view();
  if (!view) return std::unexpected(std::move(view.error()));
  auto module = device.create_shader_module("gradient", kGradientShader);
  if (!module) return std::unexpected(std::move(module.error()));
  RenderPipelineDesc desc;
  desc.label = "gradient";
  desc.vertex_module = *module;
  // One colour target in the texture's format, with no blending and all channels written.
  desc.targets = {ColorTarget{TextureFormat::RGBA8Unorm, std::nullopt, color_write_all}};
  auto pipeline = device.create_render_pipeline(desc);
  if (!pipeline) return std::unexpected(std::move(pipeline.error()));

  auto encoder = device.create_command_encoder("gradient");
  // The attachment is cleared first and stored at the end, so the drawn result outlasts the pass.
  auto pass = encoder.begin_render_pass(
      {"gradient", {ColorAttachment{*view, {}, LoadOp::Clear, StoreOp::Store, {}}}});
  pass.set_pipeline(*pipeline);
  // Three vertices make the full-screen triangle of vs_main.
  pass.draw(3);
  pass.end();
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(std::move(commands.error()));
  if (auto submitted = device.queue().submit(*commands); !submitted)
    return std::unexpected(submitted.error());
  return read_texture_layer_blocking(device, *texture, 0);
}

}  // namespace zanbrel::demo
