// Our own declarations of the part of the WebGPU C interface the engine calls (standard layouts;
// webgpu_layout_checks.cpp holds the build to the published sizes and offsets).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Length value for a WGPUStringView whose data is null-terminated; with a null data pointer it
// means no string at all.
#define WGPU_STRLEN SIZE_MAX
// Size meaning "from the offset to the end of the buffer"; BufferBinding uses it as its default.
#define WGPU_WHOLE_SIZE UINT64_MAX
// The size_t counterpart for mapping calls, whose offset and size are size_t.
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
// Layer count meaning every layer from the base layer on; TextureViewDesc uses it as its default.
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED UINT32_MAX
// Mip count meaning every level from the base level on; create_view always passes it.
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED UINT32_MAX
// depthSlice value for color attachments whose texture is not 3-D.
#define WGPU_DEPTH_SLICE_UNDEFINED UINT32_MAX
// Marks bytesPerRow or rowsPerImage as undefined in a copy layout.
#define WGPU_COPY_STRIDE_UNDEFINED UINT32_MAX

// Base of every flag type below; it is 64 bits wide, so usage and mask fields are uint64_t as
// well.
typedef uint64_t WGPUFlags;
// 32-bit boolean: 0 is false and any other value is true.
typedef uint32_t WGPUBool;

// A string given by pointer and length; data need not be null-terminated unless length is
// WGPU_STRLEN.
typedef struct WGPUStringView {
  char const* data;
  size_t length;
} WGPUStringView;

// Opaque handles, each to a library object counted by its AddRef and Release pair below. The
// structs are never defined, so these can only be passed around.
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUComputePassEncoderImpl* WGPUComputePassEncoder;
typedef struct WGPUComputePipelineImpl* WGPUComputePipeline;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// Adapter kinds reported in WGPUAdapterInfo.
typedef enum WGPUAdapterType {
  WGPUAdapterType_DiscreteGPU = 1,
  WGPUAdapterType_IntegratedGPU = 2,
  WGPUAdapterType_CPU = 3,
  WGPUAdapterType_Unknown = 4,
  // Force32, here and in every enum below, is not a real value; it keeps the enum 32 bits wide so
  // its size matches the library's.
  WGPUAdapterType_Force32 = 0x7FFFFFFF
} WGPUAdapterType;

// Mirrored one to one by AddressMode (1 to 3), which create_sampler casts directly.
typedef enum WGPUAddressMode {
  WGPUAddressMode_Undefined = 0,
  WGPUAddressMode_ClampToEdge = 1,
  WGPUAddressMode_Repeat = 2,
  WGPUAddressMode_MirrorRepeat = 3,
  WGPUAddressMode_Force32 = 0x7FFFFFFF
} WGPUAddressMode;

// Backends an adapter request may ask for or an adapter may report; Undefined leaves the choice to
// the library.
typedef enum WGPUBackendType {
  WGPUBackendType_Undefined = 0,
  WGPUBackendType_Null = 1,
  WGPUBackendType_WebGPU = 2,
  WGPUBackendType_D3D11 = 3,
  WGPUBackendType_D3D12 = 4,
  WGPUBackendType_Metal = 5,
  WGPUBackendType_Vulkan = 6,
  WGPUBackendType_OpenGL = 7,
  WGPUBackendType_OpenGLES = 8,
  WGPUBackendType_Force32 = 0x7FFFFFFF
} WGPUBackendType;

// Mirrored by BlendFactor, whose members start at Zero = 1 so the numbers line up; only this enum
// has 0 as Undefined.
typedef enum WGPUBlendFactor {
  WGPUBlendFactor_Undefined = 0,
  WGPUBlendFactor_Zero = 1,
  WGPUBlendFactor_One = 2,
  WGPUBlendFactor_Src = 3,
  WGPUBlendFactor_OneMinusSrc = 4,
  WGPUBlendFactor_SrcAlpha = 5,
  WGPUBlendFactor_OneMinusSrcAlpha = 6,
  WGPUBlendFactor_Dst = 7,
  WGPUBlendFactor_OneMinusDst = 8,
  WGPUBlendFactor_DstAlpha = 9,
  WGPUBlendFactor_OneMinusDstAlpha = 10,
  WGPUBlendFactor_Force32 = 0x7FFFFFFF
} WGPUBlendFactor;

// Mirrored by BlendOperation from Add = 1.
typedef enum WGPUBlendOperation {
  WGPUBlendOperation_Undefined = 0,
  WGPUBlendOperation_Add = 1,
  WGPUBlendOperation_Subtract = 2,
  WGPUBlendOperation_ReverseSubtract = 3,
  WGPUBlendOperation_Min = 4,
  WGPUBlendOperation_Max = 5,
  WGPUBlendOperation_Force32 = 0x7FFFFFFF
} WGPUBlendOperation;

// WaitAnyOnly runs callbacks only inside a wait on their future. AllowProcessEvents also runs them
// from wgpuInstanceProcessEvents. AllowSpontaneous runs them on any thread at any moment, even
// inside the registering call.
typedef enum WGPUCallbackMode {
  WGPUCallbackMode_WaitAnyOnly = 1,
  WGPUCallbackMode_AllowProcessEvents = 2,
  WGPUCallbackMode_AllowSpontaneous = 3,
  WGPUCallbackMode_Force32 = 0x7FFFFFFF
} WGPUCallbackMode;

// Only Undefined is declared, so samplers built with it never compare.
typedef enum WGPUCompareFunction {
  WGPUCompareFunction_Undefined = 0,
  WGPUCompareFunction_Force32 = 0x7FFFFFFF
} WGPUCompareFunction;

// The statuses on_compilation_info tells apart; anything but Success fails the request there.
typedef enum WGPUCompilationInfoRequestStatus {
  WGPUCompilationInfoRequestStatus_Success = 1,
  WGPUCompilationInfoRequestStatus_CallbackCancelled = 2,
  WGPUCompilationInfoRequestStatus_Force32 = 0x7FFFFFFF
} WGPUCompilationInfoRequestStatus;

// Mirrored by MessageType (Error = 1, Warning = 2, Info = 3).
typedef enum WGPUCompilationMessageType {
  WGPUCompilationMessageType_Error = 1,
  WGPUCompilationMessageType_Warning = 2,
  WGPUCompilationMessageType_Info = 3,
  WGPUCompilationMessageType_Force32 = 0x7FFFFFFF
} WGPUCompilationMessageType;

// Face culling choices; the render pipeline code always picks None.
typedef enum WGPUCullMode {
  WGPUCullMode_Undefined = 0,
  WGPUCullMode_None = 1,
  WGPUCullMode_Front = 2,
  WGPUCullMode_Back = 3,
  WGPUCullMode_Force32 = 0x7FFFFFFF
} WGPUCullMode;

// Why a device was lost, as passed to WGPUDeviceLostCallback and given to wgpuDeviceForceLoss.
typedef enum WGPUDeviceLostReason {
  WGPUDeviceLostReason_Unknown = 1,
  WGPUDeviceLostReason_Destroyed = 2,
  WGPUDeviceLostReason_CallbackCancelled = 3,
  WGPUDeviceLostReason_FailedCreation = 4,
  WGPUDeviceLostReason_Force32 = 0x7FFFFFFF
} WGPUDeviceLostReason;

// Which class of errors an error scope catches when pushed with wgpuDevicePushErrorScope.
typedef enum WGPUErrorFilter {
  WGPUErrorFilter_Validation = 1,
  WGPUErrorFilter_OutOfMemory = 2,
  WGPUErrorFilter_Internal = 3,
  WGPUErrorFilter_Force32 = 0x7FFFFFFF
} WGPUErrorFilter;

// What a popped scope caught; NoError means the scope saw nothing.
typedef enum WGPUErrorType {
  WGPUErrorType_NoError = 1,
  WGPUErrorType_Validation = 2,
  WGPUErrorType_OutOfMemory = 3,
  WGPUErrorType_Internal = 4,
  WGPUErrorType_Unknown = 5,
  WGPUErrorType_Force32 = 0x7FFFFFFF
} WGPUErrorType;

// Feature level requested for an adapter: Compatibility asks for the reduced set, Core for the
// full one.
typedef enum WGPUFeatureLevel {
  WGPUFeatureLevel_Undefined = 0,
  WGPUFeatureLevel_Compatibility = 1,
  WGPUFeatureLevel_Core = 2,
  WGPUFeatureLevel_Force32 = 0x7FFFFFFF
} WGPUFeatureLevel;

// Declares no named features.
typedef enum WGPUFeatureName { WGPUFeatureName_Force32 = 0x7FFFFFFF } WGPUFeatureName;

// Mirrored by FilterMode (Nearest = 1, Linear = 2).
typedef enum WGPUFilterMode {
  WGPUFilterMode_Undefined = 0,
  WGPUFilterMode_Nearest = 1,
  WGPUFilterMode_Linear = 2,
  WGPUFilterMode_Force32 = 0x7FFFFFFF
} WGPUFilterMode;

// The winding that counts as a front face; render pipelines here use CCW.
typedef enum WGPUFrontFace {
  WGPUFrontFace_Undefined = 0,
  WGPUFrontFace_CCW = 1,
  WGPUFrontFace_CW = 2,
  WGPUFrontFace_Force32 = 0x7FFFFFFF
} WGPUFrontFace;

// Index formats; render pipelines here pass Undefined as the strip index format.
typedef enum WGPUIndexFormat {
  WGPUIndexFormat_Undefined = 0,
  WGPUIndexFormat_Uint16 = 1,
  WGPUIndexFormat_Uint32 = 2,
  WGPUIndexFormat_Force32 = 0x7FFFFFFF
} WGPUIndexFormat;

// Declares no named instance features.
typedef enum WGPUInstanceFeatureName {
  WGPUInstanceFeatureName_Force32 = 0x7FFFFFFF
} WGPUInstanceFeatureName;

// What a render pass does with an attachment at its start: keep the contents or clear them to
// clearValue.
typedef enum WGPULoadOp {
  WGPULoadOp_Undefined = 0,
  WGPULoadOp_Load = 1,
  WGPULoadOp_Clear = 2,
  WGPULoadOp_Force32 = 0x7FFFFFFF
} WGPULoadOp;

// Outcomes of wgpuBufferMapAsync; Aborted means the mapping was cut short, as by an unmap before
// it completed.
typedef enum WGPUMapAsyncStatus {
  WGPUMapAsyncStatus_Success = 1,
  WGPUMapAsyncStatus_CallbackCancelled = 2,
  WGPUMapAsyncStatus_Error = 3,
  WGPUMapAsyncStatus_Aborted = 4,
  WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUMapAsyncStatus;

// A separate type from WGPUFilterMode but with the same numbers, which lets create_sampler cast a
// FilterMode into it.
typedef enum WGPUMipmapFilterMode {
  WGPUMipmapFilterMode_Undefined = 0,
  WGPUMipmapFilterMode_Nearest = 1,
  WGPUMipmapFilterMode_Linear = 2,
  WGPUMipmapFilterMode_Force32 = 0x7FFFFFFF
} WGPUMipmapFilterMode;

// Unlike most enums here, 0 means False and Undefined is 2, so a zero-filled field reads as False.
typedef enum WGPUOptionalBool {
  WGPUOptionalBool_False = 0,
  WGPUOptionalBool_True = 1,
  WGPUOptionalBool_Undefined = 2,
  WGPUOptionalBool_Force32 = 0x7FFFFFFF
} WGPUOptionalBool;

// Outcomes of popping an error scope; Error means the pop itself failed, as when no scope was
// pushed.
typedef enum WGPUPopErrorScopeStatus {
  WGPUPopErrorScopeStatus_Success = 1,
  WGPUPopErrorScopeStatus_CallbackCancelled = 2,
  WGPUPopErrorScopeStatus_Error = 3,
  WGPUPopErrorScopeStatus_Force32 = 0x7FFFFFFF
} WGPUPopErrorScopeStatus;

// Power preference for adapter requests.
typedef enum WGPUPowerPreference {
  WGPUPowerPreference_Undefined = 0,
  WGPUPowerPreference_LowPower = 1,
  WGPUPowerPreference_HighPerformance = 2,
  WGPUPowerPreference_Force32 = 0x7FFFFFFF
} WGPUPowerPreference;

// Mirrored by Topology from PointList = 1.
typedef enum WGPUPrimitiveTopology {
  WGPUPrimitiveTopology_Undefined = 0,
  WGPUPrimitiveTopology_PointList = 1,
  WGPUPrimitiveTopology_LineList = 2,
  WGPUPrimitiveTopology_LineStrip = 3,
  WGPUPrimitiveTopology_TriangleList = 4,
  WGPUPrimitiveTopology_TriangleStrip = 5,
  WGPUPrimitiveTopology_Force32 = 0x7FFFFFFF
} WGPUPrimitiveTopology;

// on_work_done maps CallbackCancelled to Cancelled and every other failure to DeviceLost.
typedef enum WGPUQueueWorkDoneStatus {
  WGPUQueueWorkDoneStatus_Success = 1,
  WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
  WGPUQueueWorkDoneStatus_Error = 3,
  WGPUQueueWorkDoneStatus_Force32 = 0x7FFFFFFF
} WGPUQueueWorkDoneStatus;

// Adapter request outcomes; Unavailable means no adapter matched the options.
typedef enum WGPURequestAdapterStatus {
  WGPURequestAdapterStatus_Success = 1,
  WGPURequestAdapterStatus_CallbackCancelled = 2,
  WGPURequestAdapterStatus_Unavailable = 3,
  WGPURequestAdapterStatus_Error = 4,
  WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF
} WGPURequestAdapterStatus;

// Device request outcomes, delivered to WGPURequestDeviceCallback.
typedef enum WGPURequestDeviceStatus {
  WGPURequestDeviceStatus_Success = 1,
  WGPURequestDeviceStatus_CallbackCancelled = 2,
  WGPURequestDeviceStatus_Error = 3,
  WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF
} WGPURequestDeviceStatus;

// Plain result of synchronous queries such as wgpuAdapterGetLimits and wgpuAdapterGetInfo.
typedef enum WGPUStatus {
  WGPUStatus_Success = 1,
  WGPUStatus_Error = 2,
  WGPUStatus_Force32 = 0x7FFFFFFF
} WGPUStatus;

// What a render pass does with an attachment's contents at its end: keep them or discard them.
typedef enum WGPUStoreOp {
  WGPUStoreOp_Undefined = 0,
  WGPUStoreOp_Store = 1,
  WGPUStoreOp_Discard = 2,
  WGPUStoreOp_Force32 = 0x7FFFFFFF
} WGPUStoreOp;

// Only the WGSL source tag is declared; make_module places it in the source struct's chain.
typedef enum WGPUSType { WGPUSType_ShaderSourceWGSL = 2, WGPUSType_Force32 = 0x7FFFFFFF } WGPUSType;

// Only All is declared, which create_view always passes.
typedef enum WGPUTextureAspect {
  WGPUTextureAspect_Undefined = 0,
  WGPUTextureAspect_All = 1,
  WGPUTextureAspect_Force32 = 0x7FFFFFFF
} WGPUTextureAspect;

// create_texture always passes 2D.
typedef enum WGPUTextureDimension {
  WGPUTextureDimension_Undefined = 0,
  WGPUTextureDimension_1D = 1,
  WGPUTextureDimension_2D = 2,
  WGPUTextureDimension_3D = 3,
  WGPUTextureDimension_Force32 = 0x7FFFFFFF
} WGPUTextureDimension;

// Values as this library numbers them: the numbering from before the 16-bit normalized formats
// joined the list (checked against the library's own format names). Only formats we use are listed.
typedef enum WGPUTextureFormat {
  WGPUTextureFormat_Undefined = 0x00,
  WGPUTextureFormat_R8Unorm = 0x01,
  WGPUTextureFormat_R32Float = 0x0C,
  // The default format of TextureDesc and ColorTarget.
  WGPUTextureFormat_RGBA8Unorm = 0x12,
  WGPUTextureFormat_RGBA8UnormSrgb = 0x13,
  WGPUTextureFormat_BGRA8Unorm = 0x17,
  WGPUTextureFormat_RG32Float = 0x1D,
  WGPUTextureFormat_RGBA16Float = 0x22,
  WGPUTextureFormat_RGBA32Float = 0x23,
  WGPUTextureFormat_Force32 = 0x7FFFFFFF
} WGPUTextureFormat;

// ViewDimension uses Default = 0 for Undefined, D2 = 2 and D2Array = 3, so its values cast
// straight across.
typedef enum WGPUTextureViewDimension {
  WGPUTextureViewDimension_Undefined = 0,
  WGPUTextureViewDimension_1D = 1,
  WGPUTextureViewDimension_2D = 2,
  WGPUTextureViewDimension_2DArray = 3,
  WGPUTextureViewDimension_Force32 = 0x7FFFFFFF
} WGPUTextureViewDimension;

// Declared out of numeric order; only the values matter, and VertexFormat repeats them.
typedef enum WGPUVertexFormat {
  WGPUVertexFormat_Uint32 = 0x20,
  WGPUVertexFormat_Float32 = 0x1C,
  WGPUVertexFormat_Float32x2 = 0x1D,
  WGPUVertexFormat_Float32x3 = 0x1E,
  WGPUVertexFormat_Float32x4 = 0x1F,
  WGPUVertexFormat_Force32 = 0x7FFFFFFF
} WGPUVertexFormat;

// The render pipeline code picks Vertex or Instance per buffer layout and never Undefined.
typedef enum WGPUVertexStepMode {
  WGPUVertexStepMode_Undefined = 0,
  WGPUVertexStepMode_Vertex = 1,
  WGPUVertexStepMode_Instance = 2,
  WGPUVertexStepMode_Force32 = 0x7FFFFFFF
} WGPUVertexStepMode;

// All flag types share the 64-bit WGPUFlags, so they combine with plain bitwise operators.
typedef WGPUFlags WGPUBufferUsage;
typedef WGPUFlags WGPUColorWriteMask;
typedef WGPUFlags WGPUMapMode;
typedef WGPUFlags WGPUShaderStage;
typedef WGPUFlags WGPUTextureUsage;
// Mapping for reading, the only map mode declared here.
#define WGPUMapMode_Read ((WGPUMapMode)0x1)
// All four channel bits set; color_write_all holds the same value.
#define WGPUColorWriteMask_All ((WGPUColorWriteMask)0xF)

// Forward declaration, since the callback type below names the struct before its definition.
struct WGPUCompilationInfo;

// Every callback ends with two userdata pointers returned exactly as given; the queue and shader
// code pass their op as userdata1 and null as userdata2.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
// The info pointer is read only while the callback runs, which is why on_compilation_info copies
// each message out.
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus status,
                                            struct WGPUCompilationInfo const* compilationInfo,
                                            void* userdata1, void* userdata2);
// Receives a pointer to the device handle, the loss reason and a message.
typedef void (*WGPUDeviceLostCallback)(WGPUDevice const* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
// Reports the pop status, the error type caught and its message.
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// The signature on_work_done implements.
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, WGPUStringView message,
                                          void* userdata1, void* userdata2);
// On success, the adapter arrives as the second argument.
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1,
                                           void* userdata2);
// On success, the device arrives as the second argument.
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// Called for errors raised outside any error scope.
typedef void (*WGPUUncapturedErrorCallback)(WGPUDevice const* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);

// Extension link: next points at the following struct in the list and sType tells the library
// which struct this one is, so every extension struct must begin with this member.
typedef struct WGPUChainedStruct {
  struct WGPUChainedStruct* next;
  WGPUSType sType;
} WGPUChainedStruct;

// Generates the callback-info structs, all laid out as chain, mode, callback and two userdata.
// Call sites fill them positionally, as in {nullptr, mode, on_compilation_info, op, nullptr}, so
// the member order must not change.
#define ZANBREL_WGPU_CALLBACK_INFO(Name, Callback) \
  typedef struct Name {                            \
    WGPUChainedStruct* nextInChain;                \
    WGPUCallbackMode mode;                         \
    Callback callback;                             \
    void* userdata1;                               \
    void* userdata2;                               \
  } Name;
// Seven callback-info types, all sharing the same layout.
ZANBREL_WGPU_CALLBACK_INFO(WGPUBufferMapCallbackInfo, WGPUBufferMapCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPUCompilationInfoCallbackInfo, WGPUCompilationInfoCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPUDeviceLostCallbackInfo, WGPUDeviceLostCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPUPopErrorScopeCallbackInfo, WGPUPopErrorScopeCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPUQueueWorkDoneCallbackInfo, WGPUQueueWorkDoneCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPURequestAdapterCallbackInfo, WGPURequestAdapterCallback)
ZANBREL_WGPU_CALLBACK_INFO(WGPURequestDeviceCallbackInfo, WGPURequestDeviceCallback)
#undef ZANBREL_WGPU_CALLBACK_INFO

typedef struct WGPUUncapturedErrorCallbackInfo {
  // Written out by hand because, unlike the structs made by the macro, it has no mode field.
  WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

// Token for an asynchronous request; the calls in queue.cpp and shader.cpp drop it and rely on
// their callbacks.
typedef struct WGPUFuture {
  uint64_t id;
} WGPUFuture;

// Its strings belong to the library until wgpuAdapterInfoFreeMembers releases them.
typedef struct WGPUAdapterInfo {
  WGPUChainedStruct* nextInChain;
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

// The library fills this struct in place, so the member order and types must match its layout
// field for field.
typedef struct WGPULimits {
  WGPUChainedStruct* nextInChain;
  uint32_t maxTextureDimension1D;
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  uint32_t maxVertexBuffers;
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
} WGPULimits;

// Instance-wide limits; only the count of futures a timed wait may cover.
typedef struct WGPUInstanceLimits {
  WGPUChainedStruct* nextInChain;
  size_t timedWaitAnyMaxCount;
} WGPUInstanceLimits;

// requiredFeatures points at requiredFeatureCount entries, and requiredLimits may be null.
typedef struct WGPUInstanceDescriptor {
  WGPUChainedStruct* nextInChain;
  size_t requiredFeatureCount;
  WGPUInstanceFeatureName const* requiredFeatures;
  WGPUInstanceLimits const* requiredLimits;
} WGPUInstanceDescriptor;

// Options for an adapter request; compatibleSurface may be null when no surface is involved.
typedef struct WGPURequestAdapterOptions {
  WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;
  WGPUPowerPreference powerPreference;
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  WGPUSurface compatibleSurface;
} WGPURequestAdapterOptions;

// Only a label for the device's default queue.
typedef struct WGPUQueueDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUQueueDescriptor;

// The lost and uncaptured-error callbacks are fixed here, by value, when the device is created.
typedef struct WGPUDeviceDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  WGPUFeatureName const* requiredFeatures;
  WGPULimits const* requiredLimits;
  WGPUQueueDescriptor defaultQueue;
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

// usage is a bit set; mappedAtCreation returns the buffer already mapped, so it can be filled
// before first use.
typedef struct WGPUBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBufferUsage usage;
  uint64_t size;
  WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

// depthOrArrayLayers is the layer count for 2-D textures and the depth for 3-D ones.
typedef struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;
  uint32_t depthOrArrayLayers;
} WGPUExtent3D;

// For 2-D textures, z selects the array layer.
typedef struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
} WGPUOrigin3D;

// viewFormats points at viewFormatCount extra formats that views may use; mipLevelCount and
// sampleCount are each at least 1.
typedef struct WGPUTextureDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureUsage usage;
  WGPUTextureDimension dimension;
  WGPUExtent3D size;
  WGPUTextureFormat format;
  uint32_t mipLevelCount;
  uint32_t sampleCount;
  size_t viewFormatCount;
  WGPUTextureFormat const* viewFormats;
} WGPUTextureDescriptor;

// A usage of 0 takes the texture's own usages, which create_view relies on.
typedef struct WGPUTextureViewDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  uint32_t mipLevelCount;
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;
  WGPUTextureAspect aspect;
  WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

// lodMinClamp and lodMaxClamp bound the mip level that gets sampled; maxAnisotropy is 16 bits
// wide.
typedef struct WGPUSamplerDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;
  float lodMaxClamp;
  WGPUCompareFunction compare;
  uint16_t maxAnisotropy;
} WGPUSamplerDescriptor;

// chain comes first, so a pointer to it is also a pointer to the whole struct.
typedef struct WGPUShaderSourceWGSL {
  WGPUChainedStruct chain;
  WGPUStringView code;
} WGPUShaderSourceWGSL;

// The shader source is reached only through nextInChain.
typedef struct WGPUShaderModuleDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUShaderModuleDescriptor;

// offset and length locate the span of source text the message refers to.
typedef struct WGPUCompilationMessage {
  WGPUChainedStruct* nextInChain;
  WGPUStringView message;
  WGPUCompilationMessageType type;
  uint64_t lineNum;
  uint64_t linePos;
  uint64_t offset;
  uint64_t length;
} WGPUCompilationMessage;

// messages points at messageCount entries.
typedef struct WGPUCompilationInfo {
  WGPUChainedStruct* nextInChain;
  size_t messageCount;
  WGPUCompilationMessage const* messages;
} WGPUCompilationInfo;

// An entry fills buffer with offset and size, or sampler, or textureView, and leaves the other
// slots null.
typedef struct WGPUBindGroupEntry {
  WGPUChainedStruct* nextInChain;
  uint32_t binding;
  WGPUBuffer buffer;
  uint64_t offset;
  uint64_t size;
  WGPUSampler sampler;
  WGPUTextureView textureView;
} WGPUBindGroupEntry;

// entries points at entryCount entries for the bindings of layout.
typedef struct WGPUBindGroupDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  size_t entryCount;
  WGPUBindGroupEntry const* entries;
} WGPUBindGroupDescriptor;

// A pipeline-overridable constant set by name; the pipelines here set none.
typedef struct WGPUConstantEntry {
  WGPUChainedStruct* nextInChain;
  WGPUStringView key;
  double value;
} WGPUConstantEntry;

// module and entryPoint select the compute function.
typedef struct WGPUComputeState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  WGPUConstantEntry const* constants;
} WGPUComputeState;

// A null layout asks the library to derive one from the shader.
typedef struct WGPUComputePipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUComputeState compute;
} WGPUComputePipelineDescriptor;

// Chain, format, offset, shaderLocation: the order the render pipeline code fills positionally.
typedef struct WGPUVertexAttribute {
  WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  uint64_t offset;
  uint32_t shaderLocation;
} WGPUVertexAttribute;

// attributes points at attributeCount entries, all read from one buffer slot.
typedef struct WGPUVertexBufferLayout {
  WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;
  uint64_t arrayStride;
  size_t attributeCount;
  WGPUVertexAttribute const* attributes;
} WGPUVertexBufferLayout;

// buffers[i] describes vertex buffer slot i.
typedef struct WGPUVertexState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  WGPUConstantEntry const* constants;
  size_t bufferCount;
  WGPUVertexBufferLayout const* buffers;
} WGPUVertexState;

// unclippedDepth stays 0 in the zero-filled descriptors built here.
typedef struct WGPUPrimitiveState {
  WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;
  WGPUCullMode cullMode;
  WGPUBool unclippedDepth;
} WGPUPrimitiveState;

// count is the number of samples per pixel, and mask selects which of them are written.
typedef struct WGPUMultisampleState {
  WGPUChainedStruct* nextInChain;
  uint32_t count;
  uint32_t mask;
  WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

// Has no chain pointer, so raw_blend builds it from three values.
typedef struct WGPUBlendComponent {
  WGPUBlendOperation operation;
  WGPUBlendFactor srcFactor;
  WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

// Separate blend terms for the color channels and for alpha.
typedef struct WGPUBlendState {
  WGPUBlendComponent color;
  WGPUBlendComponent alpha;
} WGPUBlendState;

// blend may be null for no blending, and writeMask picks the channels written.
typedef struct WGPUColorTargetState {
  WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  WGPUBlendState const* blend;
  WGPUColorWriteMask writeMask;
} WGPUColorTargetState;

// targets[i] describes color attachment i of the pass.
typedef struct WGPUFragmentState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  WGPUConstantEntry const* constants;
  size_t targetCount;
  WGPUColorTargetState const* targets;
} WGPUFragmentState;

// Left incomplete: the descriptor below holds only a pointer to it, which the render pipeline code
// leaves null.
struct WGPUDepthStencilState;

// fragment may be null for a vertex-only pipeline; the code here always sets it.
typedef struct WGPURenderPipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  struct WGPUDepthStencilState const* depthStencil;
  WGPUMultisampleState multisample;
  WGPUFragmentState const* fragment;
} WGPURenderPipelineDescriptor;

// Clear color as four doubles.
typedef struct WGPUColor {
  double r;
  double g;
  double b;
  double a;
} WGPUColor;

// resolveTarget receives the multisample resolve; depthSlice is WGPU_DEPTH_SLICE_UNDEFINED for
// views that are not 3-D.
typedef struct WGPURenderPassColorAttachment {
  WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  uint32_t depthSlice;
  WGPUTextureView resolveTarget;
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
} WGPURenderPassColorAttachment;

// Only declared; used through pointers.
struct WGPURenderPassDepthStencilAttachment;
struct WGPUPassTimestampWrites;

// occlusionQuerySet and timestampWrites may be null.
typedef struct WGPURenderPassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t colorAttachmentCount;
  WGPURenderPassColorAttachment const* colorAttachments;
  struct WGPURenderPassDepthStencilAttachment const* depthStencilAttachment;
  WGPUQuerySet occlusionQuerySet;
  struct WGPUPassTimestampWrites const* timestampWrites;
} WGPURenderPassDescriptor;

// A label plus optional timestamp writes.
typedef struct WGPUComputePassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  struct WGPUPassTimestampWrites const* timestampWrites;
} WGPUComputePassDescriptor;

// Only a label.
typedef struct WGPUCommandEncoderDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandEncoderDescriptor;

// Only a label for the finished command buffer.
typedef struct WGPUCommandBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandBufferDescriptor;

// For copies between buffers and textures, bytesPerRow must be a multiple of 256, which is why
// readback pads its rows; rowsPerImage is the number of rows per array layer.
typedef struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  uint32_t bytesPerRow;
  uint32_t rowsPerImage;
} WGPUTexelCopyBufferLayout;

// The buffer side of a copy, with its layout.
typedef struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

// mipLevel and origin pick where in the texture the copy starts.
typedef struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;
} WGPUTexelCopyTextureInfo;

// Instance
WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const* descriptor);
// Runs the ready AllowProcessEvents callbacks on the calling thread.
void wgpuInstanceProcessEvents(WGPUInstance instance);
// Asynchronous; the adapter arrives in the callback.
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance,
                                      WGPURequestAdapterOptions const* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// Reference counting; each Handle type pairs its object with one AddRef and one Release function.
void wgpuInstanceAddRef(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

// Adapter
WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
// Frees the strings inside an AdapterInfo, not the struct itself.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo adapterInfo);
// Fills limits and reports failure through WGPUStatus.
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
// Asynchronous; the device arrives in the callback.
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);

// Device
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device,
                                        WGPUBindGroupDescriptor const* descriptor);
// Creation calls return a handle even when validation fails; the error goes to the innermost error
// scope or, outside scopes, to the uncaptured-error callback.
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  WGPUCommandEncoderDescriptor const* descriptor);
WGPUComputePipeline wgpuDeviceCreateComputePipeline(
    WGPUDevice device, WGPUComputePipelineDescriptor const* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  WGPURenderPipelineDescriptor const* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, WGPUSamplerDescriptor const* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device,
                                              WGPUShaderModuleDescriptor const* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor);
// Loses the device on request, which triggers its lost callback.
void wgpuDeviceForceLoss(WGPUDevice device, WGPUDeviceLostReason type, WGPUStringView message);
// Fills the device's limits and reports failure through WGPUStatus.
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
// The device's queue, returned as a new reference.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
// Pops the innermost scope; what it caught arrives through the callback.
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
// Scopes nest, and each push needs one pop, in reverse order.
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

// Queue
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue,
                                        WGPUQueueWorkDoneCallbackInfo callbackInfo);
// Submits commandCount command buffers in array order.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands);
// Writes size bytes from data at bufferOffset.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset,
                          void const* data, size_t size);
// dataSize is the total number of bytes at data, and dataLayout describes how rows and layers lie
// within them.
void wgpuQueueWriteTexture(WGPUQueue queue, WGPUTexelCopyTextureInfo const* destination,
                           void const* data, size_t dataSize,
                           WGPUTexelCopyBufferLayout const* dataLayout,
                           WGPUExtent3D const* writeSize);
// Reference counting for queues.
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

// Buffer
void wgpuBufferDestroy(WGPUBuffer buffer);
// Read-only access to a buffer mapped for reading; valid until wgpuBufferUnmap.
void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// Writable access to a mapped buffer; valid until wgpuBufferUnmap.
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// Size in bytes, as created.
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
// The usage flags the buffer was created with.
WGPUBufferUsage wgpuBufferGetUsage(WGPUBuffer buffer);
// Asynchronous; the range may be read only after the callback reports success.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// Ends the mapping; pointers from the mapped-range calls become invalid.
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

// Texture and views
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture,
                                      WGPUTextureViewDescriptor const* descriptor);
// Frees the texture's memory at once; the handle remains until released.
void wgpuTextureDestroy(WGPUTexture texture);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView textureView);
void wgpuTextureViewRelease(WGPUTextureView textureView);
void wgpuSamplerAddRef(WGPUSampler sampler);
void wgpuSamplerRelease(WGPUSampler sampler);

// Shaders, pipelines, bind groups
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule shaderModule,
                                              WGPUCompilationInfoCallbackInfo callbackInfo);
void wgpuShaderModuleAddRef(WGPUShaderModule shaderModule);
void wgpuShaderModuleRelease(WGPUShaderModule shaderModule);
// Returns a new reference to the layout of group groupIndex.
WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline renderPipeline,
                                                         uint32_t groupIndex);
void wgpuRenderPipelineAddRef(WGPURenderPipeline renderPipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline renderPipeline);
// Returns a new reference to the layout of group groupIndex.
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline computePipeline,
                                                          uint32_t groupIndex);
void wgpuComputePipelineAddRef(WGPUComputePipeline computePipeline);
void wgpuComputePipelineRelease(WGPUComputePipeline computePipeline);
// Reference counting for bind group layouts.
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout bindGroupLayout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout bindGroupLayout);
// Reference counting for bind groups.
void wgpuBindGroupAddRef(WGPUBindGroup bindGroup);
void wgpuBindGroupRelease(WGPUBindGroup bindGroup);

// Command encoding
WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(
    WGPUCommandEncoder commandEncoder, WGPUComputePassDescriptor const* descriptor);
// The pass must be ended before anything else is encoded on the encoder.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder commandEncoder,
                                                        WGPURenderPassDescriptor const* descriptor);
// Offsets and size are in bytes.
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder commandEncoder, WGPUBuffer source,
                                          uint64_t sourceOffset, WGPUBuffer destination,
                                          uint64_t destinationOffset, uint64_t size);
// Copies buffer data laid out as described into a texture region.
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder commandEncoder,
                                           WGPUTexelCopyBufferInfo const* source,
                                           WGPUTexelCopyTextureInfo const* destination,
                                           WGPUExtent3D const* copySize);
// Copies a texture region into a buffer, laid out as described.
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder commandEncoder,
                                           WGPUTexelCopyTextureInfo const* source,
                                           WGPUTexelCopyBufferInfo const* destination,
                                           WGPUExtent3D const* copySize);
// Copies between two texture regions of the given size.
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder commandEncoder,
                                            WGPUTexelCopyTextureInfo const* source,
                                            WGPUTexelCopyTextureInfo const* destination,
                                            WGPUExtent3D const* copySize);
// Ends encoding; the encoder cannot record further commands afterwards.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder commandEncoder,
                                           WGPUCommandBufferDescriptor const* descriptor);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder commandEncoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder commandEncoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer commandBuffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

// Counts of workgroups in each dimension.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder computePassEncoder,
                                              uint32_t workgroupCountX, uint32_t workgroupCountY,
                                              uint32_t workgroupCountZ);
// Ends the pass so the command encoder can continue.
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder computePassEncoder);
// dynamicOffsets points at dynamicOffsetCount entries.
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder computePassEncoder,
                                        uint32_t groupIndex, WGPUBindGroup group,
                                        size_t dynamicOffsetCount, uint32_t const* dynamicOffsets);
// Selects the pipeline for the following dispatches.
void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder computePassEncoder,
                                       WGPUComputePipeline pipeline);
// Reference counting for compute pass encoders.
void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder computePassEncoder);
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder computePassEncoder);

// Draws vertexCount vertices for each of instanceCount instances, starting at the given first
// vertex and instance.
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder renderPassEncoder, uint32_t vertexCount,
                               uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance);
// Ends the pass so the command encoder can continue.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder renderPassEncoder);
// dynamicOffsets points at dynamicOffsetCount entries.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder renderPassEncoder, uint32_t groupIndex,
                                       WGPUBindGroup group, size_t dynamicOffsetCount,
                                       uint32_t const* dynamicOffsets);
// Selects the pipeline for the following draws.
void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder renderPassEncoder,
                                      WGPURenderPipeline pipeline);
// Rectangle in pixels outside which fragments are discarded.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder renderPassEncoder, uint32_t x,
                                         uint32_t y, uint32_t width, uint32_t height);
// Binds size bytes from offset as vertex buffer slot.
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder renderPassEncoder, uint32_t slot,
                                          WGPUBuffer buffer, uint64_t offset, uint64_t size);
// Maps clip space to the given pixel rectangle and depth range.
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder renderPassEncoder, float x, float y,
                                      float width, float height, float minDepth, float maxDepth);
// Reference counting for render pass encoders.
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder renderPassEncoder);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder renderPassEncoder);

#ifdef __cplusplus
}  // extern "C"
#endif
