// Creating instances, requesting adapters and reading what an adapter reports.
#include "gpu/src/adapter.hpp"

namespace zanbrel::gpu {

namespace {

// Completes the operation begun in request_adapter: `userdata1` is the op from begin_op, and every
// path below ends in exactly one finish_op call.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message,
                void* userdata1, void*) {
  // A success status that arrives with a null adapter is still treated as a failure and is
  // reported as NoAdapter.
  if (status == WGPURequestAdapterStatus_Success && adapter != nullptr) {
    detail::finish_op<WGPUAdapter>(userdata1, adapter);
    return;
  }
  std::string text = detail::to_string(message);
  // The library may pass an empty message, so a fixed text keeps the error readable.
  if (text.empty()) text = "no GPU adapter was found";
  // Only a cancelled callback becomes Cancelled; every other failing status maps to NoAdapter.
  GpuErrorKind kind = status == WGPURequestAdapterStatus_CallbackCancelled
                          ? GpuErrorKind::Cancelled
                          : GpuErrorKind::NoAdapter;
  detail::finish_op<WGPUAdapter>(userdata1, gpu_fail(kind, std::move(text)));
}

}  // namespace

GpuResult<Instance> Instance::create() {
  auto core = detail::Core::create();
  // A failure to create the core is passed on unchanged, and no instance is built.
  if (!core) return std::unexpected(std::move(core.error()));
  return Instance(std::move(*core));
}

void Instance::request_adapter(Completion<Adapter> done) const {
  // The completion captures the shared core so the core outlives the pending request, and the
  // AdapterHandle it builds holds that core as well.
  auto* op = detail::begin_op<WGPUAdapter>(
      *core_, [core = core_, done = std::move(done)](GpuResult<WGPUAdapter> raw) mutable {
        if (!raw) return done(std::unexpected(std::move(raw.error())));
        done(Adapter(AdapterHandle(*raw, std::move(core))));
      });
  // Value-initialised first, so fields not set below, nextInChain among them, start at zero.
  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Undefined;
  options.powerPreference = WGPUPowerPreference_HighPerformance;
  options.forceFallbackAdapter = 0;
  options.backendType = WGPUBackendType_Undefined;
  options.compatibleSurface = nullptr;
  // The API lock covers only the request call; with AllowProcessEvents the callback is delivered
  // later, from event processing, not from inside this call.
  auto guard = core_->lock();
  wgpuInstanceRequestAdapter(
      core_->instance(), &options,
      WGPURequestAdapterCallbackInfo{nullptr, WGPUCallbackMode_AllowProcessEvents, on_adapter, op,
                                     nullptr});
}

GpuResult<Adapter> Instance::request_adapter_blocking() const {
  // wait_blocking drives the asynchronous form and waits for its completion; the lambda captures
  // `this`, so the instance must stay alive until this returns.
  return detail::wait_blocking<Adapter>(
      *core_, [this](Completion<Adapter> done) { request_adapter(std::move(done)); });
}

// Copies each limit the engine reads into its named field unchanged, then keeps the whole struct
// as well.
Limits limits_from(const WGPULimits& raw) {
  Limits limits;
  limits.max_texture_dimension_1d = raw.maxTextureDimension1D;
  limits.max_texture_dimension_2d = raw.maxTextureDimension2D;
  limits.max_texture_dimension_3d = raw.maxTextureDimension3D;
  limits.max_texture_array_layers = raw.maxTextureArrayLayers;
  limits.max_bind_groups = raw.maxBindGroups;
  limits.max_sampled_textures_per_shader_stage = raw.maxSampledTexturesPerShaderStage;
  limits.max_samplers_per_shader_stage = raw.maxSamplersPerShaderStage;
  limits.max_storage_buffers_per_shader_stage = raw.maxStorageBuffersPerShaderStage;
  limits.max_storage_textures_per_shader_stage = raw.maxStorageTexturesPerShaderStage;
  limits.max_uniform_buffers_per_shader_stage = raw.maxUniformBuffersPerShaderStage;
  limits.max_uniform_buffer_binding_size = raw.maxUniformBufferBindingSize;
  limits.max_storage_buffer_binding_size = raw.maxStorageBufferBindingSize;
  limits.min_uniform_buffer_offset_alignment = raw.minUniformBufferOffsetAlignment;
  limits.min_storage_buffer_offset_alignment = raw.minStorageBufferOffsetAlignment;
  limits.max_vertex_buffers = raw.maxVertexBuffers;
  limits.max_buffer_size = raw.maxBufferSize;
  limits.max_vertex_attributes = raw.maxVertexAttributes;
  limits.max_color_attachments = raw.maxColorAttachments;
  limits.max_compute_workgroup_storage_size = raw.maxComputeWorkgroupStorageSize;
  limits.max_compute_invocations_per_workgroup = raw.maxComputeInvocationsPerWorkgroup;
  limits.max_compute_workgroup_size_x = raw.maxComputeWorkgroupSizeX;
  limits.max_compute_workgroup_size_y = raw.maxComputeWorkgroupSizeY;
  limits.max_compute_workgroup_size_z = raw.maxComputeWorkgroupSizeZ;
  limits.max_compute_workgroups_per_dimension = raw.maxComputeWorkgroupsPerDimension;
  // The full struct is kept so that a device can later be requested with exactly these limits.
  limits.raw = raw;
  // Cleared so the copy holds no pointer into the source's extension chain;
  // Adapter::request_device hands `raw` back to the library as required limits, and a stale chain
  // pointer there would be followed.
  limits.raw.nextInChain = nullptr;
  return limits;
}

GpuResult<AdapterInfo> Adapter::info() const {
  detail::WithSlack<WGPUAdapterInfo> raw;
  auto guard = core()->lock();
  if (wgpuAdapterGetInfo(handle_.raw(), &raw.value) != WGPUStatus_Success) {
    return gpu_fail(GpuErrorKind::Unknown, "the adapter did not describe itself");
  }
  AdapterInfo info;
  // Each string is copied into a std::string here, before the free below releases the
  // library-owned memory these views point into.
  info.vendor = detail::to_string(raw.value.vendor);
  info.architecture = detail::to_string(raw.value.architecture);
  info.device = detail::to_string(raw.value.device);
  info.description = detail::to_string(raw.value.description);
  // The raw values are cast straight through; a value outside BackendType or AdapterType reaches
  // the fallback return in backend_name or adapter_type_name.
  info.backend = static_cast<BackendType>(raw.value.backendType);
  info.adapter_type = static_cast<AdapterType>(raw.value.adapterType);
  info.vendor_id = raw.value.vendorID;
  info.device_id = raw.value.deviceID;
  // Must stay after every copy above, since it invalidates the library's strings.
  wgpuAdapterInfoFreeMembers(raw.value);
  return info;
}

GpuResult<Limits> Adapter::limits() const {
  detail::WithSlack<WGPULimits> raw;
  auto guard = core()->lock();
  if (wgpuAdapterGetLimits(handle_.raw(), &raw.value) != WGPUStatus_Success) {
    return gpu_fail(GpuErrorKind::Unknown, "the adapter did not report its limits");
  }
  return limits_from(raw.value);
}

// D3D11 and D3D12 share "Dx12", OpenGL and OpenGLES share "Gl"; Undefined and any value outside
// the enum leave the switch and give "Noop".
std::string_view backend_name(BackendType backend) {
  switch (backend) {
    case BackendType::Null:
      return "Noop";
    case BackendType::Vulkan:
      return "Vulkan";
    case BackendType::Metal:
      return "Metal";
    case BackendType::D3D11:
    case BackendType::D3D12:
      return "Dx12";
    case BackendType::OpenGL:
    case BackendType::OpenGLES:
      return "Gl";
    case BackendType::WebGPU:
      return "BrowserWebGpu";
    case BackendType::Undefined:
      break;
  }
  return "Noop";
}

// Unknown and any value outside the enum leave the switch and give "Other".
std::string_view adapter_type_name(AdapterType type) {
  switch (type) {
    case AdapterType::DiscreteGpu:
      return "DiscreteGpu";
    case AdapterType::IntegratedGpu:
      return "IntegratedGpu";
    case AdapterType::Cpu:
      return "Cpu";
    case AdapterType::Unknown:
      break;
  }
  return "Other";
}

}  // namespace zanbrel::gpu
