// Sizes, alignments and field offsets of every struct webgpu_c.h declares, as the standard
// webgpu.h of the WebGPU native headers project (webgpu-native/webgpu-headers, December 2025
// revision) lays them out on x86-64. The library ships no header, so our declarations are
// written by hand; a field added, dropped, reordered or retyped there would otherwise reach the
// library as a silently misread descriptor. Here it stops the build instead.
//
// The expected numbers were computed by compiling the published struct definitions; they are
// not derived from our own declarations.
#include <cstddef>

#include "gpu/src/webgpu_c.h"

// Every value below assumes 8-byte pointers and size_t.
static_assert(sizeof(void*) == 8 && sizeof(size_t) == 8 && alignof(uint64_t) == 8,
              "the WebGPU struct layouts are checked for x86-64 only");

// Pins each hand-declared WebGPU struct to fixed numbers at compile time. ZB_WGPU_STRUCT asserts a
// type's total size and alignment, and ZB_WGPU_FIELD asserts one member's byte offset. Each struct
// gets one of the first, then one of the second for each member it lists. The checks emit no code;
// a mismatch fails compilation with a message naming the type, or the type and field. Where a
// member spans exactly the size asserted for an earlier struct, such as vertex in
// WGPURenderPipelineDescriptor spanning the 64 bytes given for WGPUVertexState, that earlier
// struct is listed first.
#define ZB_WGPU_STRUCT(T, size, align) \
  static_assert(sizeof(T) == (size) && alignof(T) == (align), #T " size or alignment")
// Neither macro ends in a semicolon, so each use supplies its own. The field name is stringized
// into the message, so a failure reads as, for example, WGPULimits::maxBufferSize offset.
#define ZB_WGPU_FIELD(T, field, offset) \
  static_assert(offsetof(T, field) == (offset), #T "::" #field " offset")

// The member at 0 and the 8-byte length at 8 give 16 bytes. Label members below span exactly these
// 16 bytes, for example from 8 to 24.
ZB_WGPU_STRUCT(WGPUStringView, 16, 8);
ZB_WGPU_FIELD(WGPUStringView, data, 0);
ZB_WGPU_FIELD(WGPUStringView, length, 8);

// sType at 8, together with any trailing padding, fills the second 8 bytes. WGPUShaderSourceWGSL
// relies on this 16-byte span when its code member starts at 16.
ZB_WGPU_STRUCT(WGPUChainedStruct, 16, 8);
ZB_WGPU_FIELD(WGPUChainedStruct, next, 0);
ZB_WGPU_FIELD(WGPUChainedStruct, sType, 8);

// The seven callback-info structs that have a mode all share one shape. mode sits at 8 yet
// callback starts at 16, so mode and any padding fill 8 bytes. The two userdata slots then finish
// the struct at 40.
ZB_WGPU_STRUCT(WGPUBufferMapCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPUBufferMapCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUBufferMapCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPUBufferMapCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPUBufferMapCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPUBufferMapCallbackInfo, userdata2, 32);

// These offsets are checked member by member rather than by comparison with the buffer-map info,
// so a mismatch names this exact type.
ZB_WGPU_STRUCT(WGPUCompilationInfoCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPUCompilationInfoCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUCompilationInfoCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPUCompilationInfoCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPUCompilationInfoCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPUCompilationInfoCallbackInfo, userdata2, 32);

// These 40 bytes are the span WGPUDeviceDescriptor reserves for deviceLostCallbackInfo, from 72 to
// 112.
ZB_WGPU_STRUCT(WGPUDeviceLostCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPUDeviceLostCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUDeviceLostCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPUDeviceLostCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPUDeviceLostCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPUDeviceLostCallbackInfo, userdata2, 32);

ZB_WGPU_STRUCT(WGPUPopErrorScopeCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPUPopErrorScopeCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUPopErrorScopeCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPUPopErrorScopeCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPUPopErrorScopeCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPUPopErrorScopeCallbackInfo, userdata2, 32);

ZB_WGPU_STRUCT(WGPUQueueWorkDoneCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPUQueueWorkDoneCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUQueueWorkDoneCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPUQueueWorkDoneCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPUQueueWorkDoneCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPUQueueWorkDoneCallbackInfo, userdata2, 32);

ZB_WGPU_STRUCT(WGPURequestAdapterCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPURequestAdapterCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPURequestAdapterCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPURequestAdapterCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPURequestAdapterCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPURequestAdapterCallbackInfo, userdata2, 32);

ZB_WGPU_STRUCT(WGPURequestDeviceCallbackInfo, 40, 8);
ZB_WGPU_FIELD(WGPURequestDeviceCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPURequestDeviceCallbackInfo, mode, 8);
ZB_WGPU_FIELD(WGPURequestDeviceCallbackInfo, callback, 16);
ZB_WGPU_FIELD(WGPURequestDeviceCallbackInfo, userdata1, 24);
ZB_WGPU_FIELD(WGPURequestDeviceCallbackInfo, userdata2, 32);

// With no mode member, callback moves up to 8 and the total drops to 32. That is the span
// WGPUDeviceDescriptor gives uncapturedErrorCallbackInfo, from 112 to 144.
ZB_WGPU_STRUCT(WGPUUncapturedErrorCallbackInfo, 32, 8);
ZB_WGPU_FIELD(WGPUUncapturedErrorCallbackInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUUncapturedErrorCallbackInfo, callback, 8);
ZB_WGPU_FIELD(WGPUUncapturedErrorCallbackInfo, userdata1, 16);
ZB_WGPU_FIELD(WGPUUncapturedErrorCallbackInfo, userdata2, 24);

// Four 16-byte members run from 8 to 72, then six members sit 4 bytes apart from 72 to 92. Since
// 92 plus 4 is exactly 96, no tail padding is expected.
ZB_WGPU_STRUCT(WGPUAdapterInfo, 96, 8);
ZB_WGPU_FIELD(WGPUAdapterInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUAdapterInfo, vendor, 8);
ZB_WGPU_FIELD(WGPUAdapterInfo, architecture, 24);
ZB_WGPU_FIELD(WGPUAdapterInfo, device, 40);
ZB_WGPU_FIELD(WGPUAdapterInfo, description, 56);
ZB_WGPU_FIELD(WGPUAdapterInfo, backendType, 72);
ZB_WGPU_FIELD(WGPUAdapterInfo, adapterType, 76);
ZB_WGPU_FIELD(WGPUAdapterInfo, vendorID, 80);
ZB_WGPU_FIELD(WGPUAdapterInfo, deviceID, 84);
ZB_WGPU_FIELD(WGPUAdapterInfo, subgroupMinSize, 88);
ZB_WGPU_FIELD(WGPUAdapterInfo, subgroupMaxSize, 92);

// binding starts at 8 but buffer at 16, which leaves 8 bytes for binding and its padding. offset
// and size each take 8 bytes, from 24 to 40.
ZB_WGPU_STRUCT(WGPUBindGroupEntry, 56, 8);
ZB_WGPU_FIELD(WGPUBindGroupEntry, nextInChain, 0);
ZB_WGPU_FIELD(WGPUBindGroupEntry, binding, 8);
ZB_WGPU_FIELD(WGPUBindGroupEntry, buffer, 16);
ZB_WGPU_FIELD(WGPUBindGroupEntry, offset, 24);
ZB_WGPU_FIELD(WGPUBindGroupEntry, size, 32);
ZB_WGPU_FIELD(WGPUBindGroupEntry, sampler, 40);
ZB_WGPU_FIELD(WGPUBindGroupEntry, textureView, 48);

// No member here needs more than 4-byte alignment, so three 4-byte members make 12 bytes aligned
// to 4. WGPUBlendState stacks two of these.
ZB_WGPU_STRUCT(WGPUBlendComponent, 12, 4);
ZB_WGPU_FIELD(WGPUBlendComponent, operation, 0);
ZB_WGPU_FIELD(WGPUBlendComponent, srcFactor, 4);
ZB_WGPU_FIELD(WGPUBlendComponent, dstFactor, 8);

// mappedAtCreation starts at 40 but the size is 48, so the struct rounds up to its 8-byte
// alignment after that member.
ZB_WGPU_STRUCT(WGPUBufferDescriptor, 48, 8);
ZB_WGPU_FIELD(WGPUBufferDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUBufferDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUBufferDescriptor, usage, 24);
ZB_WGPU_FIELD(WGPUBufferDescriptor, size, 32);
ZB_WGPU_FIELD(WGPUBufferDescriptor, mappedAtCreation, 40);

// The four channels sit 8 bytes apart, and 4 times 8 is 32. That is the span clearValue occupies
// in WGPURenderPassColorAttachment, from 40 to 72.
ZB_WGPU_STRUCT(WGPUColor, 32, 8);
ZB_WGPU_FIELD(WGPUColor, r, 0);
ZB_WGPU_FIELD(WGPUColor, g, 8);
ZB_WGPU_FIELD(WGPUColor, b, 16);
ZB_WGPU_FIELD(WGPUColor, a, 24);

ZB_WGPU_STRUCT(WGPUCommandBufferDescriptor, 24, 8);
ZB_WGPU_FIELD(WGPUCommandBufferDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUCommandBufferDescriptor, label, 8);

ZB_WGPU_STRUCT(WGPUCommandEncoderDescriptor, 24, 8);
ZB_WGPU_FIELD(WGPUCommandEncoderDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUCommandEncoderDescriptor, label, 8);

// type at 24 and lineNum at 32 leave 8 bytes for type. The four trailing members each sit 8 bytes
// apart, ending at 64.
ZB_WGPU_STRUCT(WGPUCompilationMessage, 64, 8);
ZB_WGPU_FIELD(WGPUCompilationMessage, nextInChain, 0);
ZB_WGPU_FIELD(WGPUCompilationMessage, message, 8);
ZB_WGPU_FIELD(WGPUCompilationMessage, type, 24);
ZB_WGPU_FIELD(WGPUCompilationMessage, lineNum, 32);
ZB_WGPU_FIELD(WGPUCompilationMessage, linePos, 40);
ZB_WGPU_FIELD(WGPUCompilationMessage, offset, 48);
ZB_WGPU_FIELD(WGPUCompilationMessage, length, 56);

ZB_WGPU_STRUCT(WGPUConstantEntry, 32, 8);
ZB_WGPU_FIELD(WGPUConstantEntry, nextInChain, 0);
ZB_WGPU_FIELD(WGPUConstantEntry, key, 8);
ZB_WGPU_FIELD(WGPUConstantEntry, value, 24);

ZB_WGPU_STRUCT(WGPUExtent3D, 12, 4);
ZB_WGPU_FIELD(WGPUExtent3D, width, 0);
ZB_WGPU_FIELD(WGPUExtent3D, height, 4);
ZB_WGPU_FIELD(WGPUExtent3D, depthOrArrayLayers, 8);

// A single 8-byte id makes the whole struct 8 bytes with 8-byte alignment.
ZB_WGPU_STRUCT(WGPUFuture, 8, 8);
ZB_WGPU_FIELD(WGPUFuture, id, 0);

// timedWaitAnyMaxCount takes the 8 bytes after the chain pointer, for 16 in total.
ZB_WGPU_STRUCT(WGPUInstanceLimits, 16, 8);
ZB_WGPU_FIELD(WGPUInstanceLimits, nextInChain, 0);
ZB_WGPU_FIELD(WGPUInstanceLimits, timedWaitAnyMaxCount, 8);

// Most limits sit 4 bytes apart. The two binding-size limits step by 8 (64, 72, 80), and
// maxBufferSize starts at 96 after maxVertexBuffers at 88, so a type change in any of these moves
// every later offset. The last member, at 148 plus 4, reaches 152 exactly.
ZB_WGPU_STRUCT(WGPULimits, 152, 8);
ZB_WGPU_FIELD(WGPULimits, nextInChain, 0);
ZB_WGPU_FIELD(WGPULimits, maxTextureDimension1D, 8);
ZB_WGPU_FIELD(WGPULimits, maxTextureDimension2D, 12);
ZB_WGPU_FIELD(WGPULimits, maxTextureDimension3D, 16);
ZB_WGPU_FIELD(WGPULimits, maxTextureArrayLayers, 20);
ZB_WGPU_FIELD(WGPULimits, maxBindGroups, 24);
ZB_WGPU_FIELD(WGPULimits, maxBindGroupsPlusVertexBuffers, 28);
ZB_WGPU_FIELD(WGPULimits, maxBindingsPerBindGroup, 32);
ZB_WGPU_FIELD(WGPULimits, maxDynamicUniformBuffersPerPipelineLayout, 36);
ZB_WGPU_FIELD(WGPULimits, maxDynamicStorageBuffersPerPipelineLayout, 40);
ZB_WGPU_FIELD(WGPULimits, maxSampledTexturesPerShaderStage, 44);
ZB_WGPU_FIELD(WGPULimits, maxSamplersPerShaderStage, 48);
ZB_WGPU_FIELD(WGPULimits, maxStorageBuffersPerShaderStage, 52);
ZB_WGPU_FIELD(WGPULimits, maxStorageTexturesPerShaderStage, 56);
ZB_WGPU_FIELD(WGPULimits, maxUniformBuffersPerShaderStage, 60);
ZB_WGPU_FIELD(WGPULimits, maxUniformBufferBindingSize, 64);
ZB_WGPU_FIELD(WGPULimits, maxStorageBufferBindingSize, 72);
ZB_WGPU_FIELD(WGPULimits, minUniformBufferOffsetAlignment, 80);
ZB_WGPU_FIELD(WGPULimits, minStorageBufferOffsetAlignment, 84);
ZB_WGPU_FIELD(WGPULimits, maxVertexBuffers, 88);
ZB_WGPU_FIELD(WGPULimits, maxBufferSize, 96);
ZB_WGPU_FIELD(WGPULimits, maxVertexAttributes, 104);
ZB_WGPU_FIELD(WGPULimits, maxVertexBufferArrayStride, 108);
ZB_WGPU_FIELD(WGPULimits, maxInterStageShaderVariables, 112);
ZB_WGPU_FIELD(WGPULimits, maxColorAttachments, 116);
ZB_WGPU_FIELD(WGPULimits, maxColorAttachmentBytesPerSample, 120);
ZB_WGPU_FIELD(WGPULimits, maxComputeWorkgroupStorageSize, 124);
ZB_WGPU_FIELD(WGPULimits, maxComputeInvocationsPerWorkgroup, 128);
ZB_WGPU_FIELD(WGPULimits, maxComputeWorkgroupSizeX, 132);
ZB_WGPU_FIELD(WGPULimits, maxComputeWorkgroupSizeY, 136);
ZB_WGPU_FIELD(WGPULimits, maxComputeWorkgroupSizeZ, 140);
ZB_WGPU_FIELD(WGPULimits, maxComputeWorkgroupsPerDimension, 144);
ZB_WGPU_FIELD(WGPULimits, maxImmediateSize, 148);

// alphaToCoverageEnabled at 16 is followed by padding up to 24, the 8-aligned size.
ZB_WGPU_STRUCT(WGPUMultisampleState, 24, 8);
ZB_WGPU_FIELD(WGPUMultisampleState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUMultisampleState, count, 8);
ZB_WGPU_FIELD(WGPUMultisampleState, mask, 12);
ZB_WGPU_FIELD(WGPUMultisampleState, alphaToCoverageEnabled, 16);

ZB_WGPU_STRUCT(WGPUOrigin3D, 12, 4);
ZB_WGPU_FIELD(WGPUOrigin3D, x, 0);
ZB_WGPU_FIELD(WGPUOrigin3D, y, 4);
ZB_WGPU_FIELD(WGPUOrigin3D, z, 8);

// Four members sit at 4-byte steps from 8, then unclippedDepth at 24 and padding up to 32.
ZB_WGPU_STRUCT(WGPUPrimitiveState, 32, 8);
ZB_WGPU_FIELD(WGPUPrimitiveState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUPrimitiveState, topology, 8);
ZB_WGPU_FIELD(WGPUPrimitiveState, stripIndexFormat, 12);
ZB_WGPU_FIELD(WGPUPrimitiveState, frontFace, 16);
ZB_WGPU_FIELD(WGPUPrimitiveState, cullMode, 20);
ZB_WGPU_FIELD(WGPUPrimitiveState, unclippedDepth, 24);

ZB_WGPU_STRUCT(WGPUQueueDescriptor, 24, 8);
ZB_WGPU_FIELD(WGPUQueueDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUQueueDescriptor, label, 8);

// backendType at 20 has at most 4 bytes before compatibleSurface at 24, which ends the struct at
// 32.
ZB_WGPU_STRUCT(WGPURequestAdapterOptions, 32, 8);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, nextInChain, 0);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, featureLevel, 8);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, powerPreference, 12);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, forceFallbackAdapter, 16);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, backendType, 20);
ZB_WGPU_FIELD(WGPURequestAdapterOptions, compatibleSurface, 24);

// The ten members after the label sit 4 bytes apart from 24 to 60. Each of them, maxAnisotropy
// included, must fit in 4 bytes for the struct to end at 64.
ZB_WGPU_STRUCT(WGPUSamplerDescriptor, 64, 8);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, addressModeU, 24);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, addressModeV, 28);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, addressModeW, 32);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, magFilter, 36);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, minFilter, 40);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, mipmapFilter, 44);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, lodMinClamp, 48);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, lodMaxClamp, 52);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, compare, 56);
ZB_WGPU_FIELD(WGPUSamplerDescriptor, maxAnisotropy, 60);

// Only nextInChain and label are here, 8 plus 16 bytes. The code member is checked in
// WGPUShaderSourceWGSL below.
ZB_WGPU_STRUCT(WGPUShaderModuleDescriptor, 24, 8);
ZB_WGPU_FIELD(WGPUShaderModuleDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUShaderModuleDescriptor, label, 8);

// chain spans 0 to 16, the size asserted for WGPUChainedStruct. code takes the next 16 bytes, the
// size asserted for WGPUStringView.
ZB_WGPU_STRUCT(WGPUShaderSourceWGSL, 32, 8);
ZB_WGPU_FIELD(WGPUShaderSourceWGSL, chain, 0);
ZB_WGPU_FIELD(WGPUShaderSourceWGSL, code, 16);

// An 8-byte offset and two 4-byte members make 16 bytes. WGPUTexelCopyBufferInfo places this span
// at 0, with buffer right after it at 16.
ZB_WGPU_STRUCT(WGPUTexelCopyBufferLayout, 16, 8);
ZB_WGPU_FIELD(WGPUTexelCopyBufferLayout, offset, 0);
ZB_WGPU_FIELD(WGPUTexelCopyBufferLayout, bytesPerRow, 8);
ZB_WGPU_FIELD(WGPUTexelCopyBufferLayout, rowsPerImage, 12);

// aspect at 48 and usage at 56 leave 8 bytes after aspect. usage is therefore an 8-aligned member
// that ends the struct at 64.
ZB_WGPU_STRUCT(WGPUTextureViewDescriptor, 64, 8);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, format, 24);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, dimension, 28);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, baseMipLevel, 32);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, mipLevelCount, 36);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, baseArrayLayer, 40);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, arrayLayerCount, 44);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, aspect, 48);
ZB_WGPU_FIELD(WGPUTextureViewDescriptor, usage, 56);

// format, offset and shaderLocation start 8 bytes apart, and the struct rounds up to 32.
ZB_WGPU_STRUCT(WGPUVertexAttribute, 32, 8);
ZB_WGPU_FIELD(WGPUVertexAttribute, nextInChain, 0);
ZB_WGPU_FIELD(WGPUVertexAttribute, format, 8);
ZB_WGPU_FIELD(WGPUVertexAttribute, offset, 16);
ZB_WGPU_FIELD(WGPUVertexAttribute, shaderLocation, 24);

// entryCount at 32 precedes the entries pointer at 40. Swapping their declaration order would fail
// both field checks.
ZB_WGPU_STRUCT(WGPUBindGroupDescriptor, 48, 8);
ZB_WGPU_FIELD(WGPUBindGroupDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUBindGroupDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUBindGroupDescriptor, layout, 24);
ZB_WGPU_FIELD(WGPUBindGroupDescriptor, entryCount, 32);
ZB_WGPU_FIELD(WGPUBindGroupDescriptor, entries, 40);

// alpha starts at 12, the asserted size of WGPUBlendComponent, so the two components sit back to
// back with no padding. With 4-byte alignment that makes 24 bytes.
ZB_WGPU_STRUCT(WGPUBlendState, 24, 4);
ZB_WGPU_FIELD(WGPUBlendState, color, 0);
ZB_WGPU_FIELD(WGPUBlendState, alpha, 12);

// messageCount at 8 and messages at 16 give 8 bytes each after the chain pointer.
ZB_WGPU_STRUCT(WGPUCompilationInfo, 24, 8);
ZB_WGPU_FIELD(WGPUCompilationInfo, nextInChain, 0);
ZB_WGPU_FIELD(WGPUCompilationInfo, messageCount, 8);
ZB_WGPU_FIELD(WGPUCompilationInfo, messages, 16);

// timestampWrites at 24 takes the last 8 bytes of the 32.
ZB_WGPU_STRUCT(WGPUComputePassDescriptor, 32, 8);
ZB_WGPU_FIELD(WGPUComputePassDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUComputePassDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUComputePassDescriptor, timestampWrites, 24);

ZB_WGPU_STRUCT(WGPUComputeState, 48, 8);
ZB_WGPU_FIELD(WGPUComputeState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUComputeState, module, 8);
ZB_WGPU_FIELD(WGPUComputeState, entryPoint, 16);
ZB_WGPU_FIELD(WGPUComputeState, constantCount, 32);
ZB_WGPU_FIELD(WGPUComputeState, constants, 40);

// label runs from 8 to 24, the feature count and pointer sit at 24 and 32, and requiredLimits sits
// at 40. defaultQueue then spans 48 to 72 (the 24-byte WGPUQueueDescriptor size),
// deviceLostCallbackInfo 72 to 112 (40), and uncapturedErrorCallbackInfo 112 to 144 (32). Growth
// in any of those three structs shifts the offsets here too.
ZB_WGPU_STRUCT(WGPUDeviceDescriptor, 144, 8);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, requiredFeatureCount, 24);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, requiredFeatures, 32);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, requiredLimits, 40);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, defaultQueue, 48);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, deviceLostCallbackInfo, 72);
ZB_WGPU_FIELD(WGPUDeviceDescriptor, uncapturedErrorCallbackInfo, 112);

// With no label, requiredFeatureCount comes right after the chain pointer at 8. requiredLimits at
// 24 ends the struct at 32.
ZB_WGPU_STRUCT(WGPUInstanceDescriptor, 32, 8);
ZB_WGPU_FIELD(WGPUInstanceDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUInstanceDescriptor, requiredFeatureCount, 8);
ZB_WGPU_FIELD(WGPUInstanceDescriptor, requiredFeatures, 16);
ZB_WGPU_FIELD(WGPUInstanceDescriptor, requiredLimits, 24);

// depthSlice at 16 has 8 bytes before resolveTarget at 24. loadOp and storeOp share 32 to 40, then
// clearValue runs from 40 to 72.
ZB_WGPU_STRUCT(WGPURenderPassColorAttachment, 72, 8);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, nextInChain, 0);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, view, 8);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, depthSlice, 16);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, resolveTarget, 24);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, loadOp, 32);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, storeOp, 36);
ZB_WGPU_FIELD(WGPURenderPassColorAttachment, clearValue, 40);

ZB_WGPU_STRUCT(WGPUTexelCopyBufferInfo, 24, 8);
ZB_WGPU_FIELD(WGPUTexelCopyBufferInfo, layout, 0);
ZB_WGPU_FIELD(WGPUTexelCopyBufferInfo, buffer, 16);

// mipLevel at 8 and origin at 12 place the 12-byte origin from 12 to 24. aspect at 24 plus padding
// rounds the struct up to 32.
ZB_WGPU_STRUCT(WGPUTexelCopyTextureInfo, 32, 8);
ZB_WGPU_FIELD(WGPUTexelCopyTextureInfo, texture, 0);
ZB_WGPU_FIELD(WGPUTexelCopyTextureInfo, mipLevel, 8);
ZB_WGPU_FIELD(WGPUTexelCopyTextureInfo, origin, 12);
ZB_WGPU_FIELD(WGPUTexelCopyTextureInfo, aspect, 24);

// size runs from 36 to 48, the 12 bytes asserted for WGPUExtent3D. sampleCount at 56 leaves 8
// bytes before viewFormatCount at 64, and viewFormats at 72 ends the struct at 80.
ZB_WGPU_STRUCT(WGPUTextureDescriptor, 80, 8);
ZB_WGPU_FIELD(WGPUTextureDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUTextureDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUTextureDescriptor, usage, 24);
ZB_WGPU_FIELD(WGPUTextureDescriptor, dimension, 32);
ZB_WGPU_FIELD(WGPUTextureDescriptor, size, 36);
ZB_WGPU_FIELD(WGPUTextureDescriptor, format, 48);
ZB_WGPU_FIELD(WGPUTextureDescriptor, mipLevelCount, 52);
ZB_WGPU_FIELD(WGPUTextureDescriptor, sampleCount, 56);
ZB_WGPU_FIELD(WGPUTextureDescriptor, viewFormatCount, 64);
ZB_WGPU_FIELD(WGPUTextureDescriptor, viewFormats, 72);

// stepMode at 8 has 8 bytes before arrayStride at 16. attributeCount and attributes follow at 24
// and 32.
ZB_WGPU_STRUCT(WGPUVertexBufferLayout, 40, 8);
ZB_WGPU_FIELD(WGPUVertexBufferLayout, nextInChain, 0);
ZB_WGPU_FIELD(WGPUVertexBufferLayout, stepMode, 8);
ZB_WGPU_FIELD(WGPUVertexBufferLayout, arrayStride, 16);
ZB_WGPU_FIELD(WGPUVertexBufferLayout, attributeCount, 24);
ZB_WGPU_FIELD(WGPUVertexBufferLayout, attributes, 32);

// format and its padding fill 8 to 16, and blend and writeMask take 8 bytes each up to 32.
ZB_WGPU_STRUCT(WGPUColorTargetState, 32, 8);
ZB_WGPU_FIELD(WGPUColorTargetState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUColorTargetState, format, 8);
ZB_WGPU_FIELD(WGPUColorTargetState, blend, 16);
ZB_WGPU_FIELD(WGPUColorTargetState, writeMask, 24);

// compute spans 32 to 80, the 48 bytes asserted for WGPUComputeState.
ZB_WGPU_STRUCT(WGPUComputePipelineDescriptor, 80, 8);
ZB_WGPU_FIELD(WGPUComputePipelineDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPUComputePipelineDescriptor, label, 8);
ZB_WGPU_FIELD(WGPUComputePipelineDescriptor, layout, 24);
ZB_WGPU_FIELD(WGPUComputePipelineDescriptor, compute, 32);

// After the count at 24, four members sit 8 bytes apart at 32, 40, 48 and 56, ending at 64.
ZB_WGPU_STRUCT(WGPURenderPassDescriptor, 64, 8);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, label, 8);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, colorAttachmentCount, 24);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, colorAttachments, 32);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, depthStencilAttachment, 40);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, occlusionQuerySet, 48);
ZB_WGPU_FIELD(WGPURenderPassDescriptor, timestampWrites, 56);

// Two count-and-array pairs sit at 32/40 and 48/56, after the 16-byte entryPoint.
// WGPUFragmentState below has the same offsets, with targets in place of buffers.
ZB_WGPU_STRUCT(WGPUVertexState, 64, 8);
ZB_WGPU_FIELD(WGPUVertexState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUVertexState, module, 8);
ZB_WGPU_FIELD(WGPUVertexState, entryPoint, 16);
ZB_WGPU_FIELD(WGPUVertexState, constantCount, 32);
ZB_WGPU_FIELD(WGPUVertexState, constants, 40);
ZB_WGPU_FIELD(WGPUVertexState, bufferCount, 48);
ZB_WGPU_FIELD(WGPUVertexState, buffers, 56);

ZB_WGPU_STRUCT(WGPUFragmentState, 64, 8);
ZB_WGPU_FIELD(WGPUFragmentState, nextInChain, 0);
ZB_WGPU_FIELD(WGPUFragmentState, module, 8);
ZB_WGPU_FIELD(WGPUFragmentState, entryPoint, 16);
ZB_WGPU_FIELD(WGPUFragmentState, constantCount, 32);
ZB_WGPU_FIELD(WGPUFragmentState, constants, 40);
ZB_WGPU_FIELD(WGPUFragmentState, targetCount, 48);
ZB_WGPU_FIELD(WGPUFragmentState, targets, 56);

// vertex runs from 32 to 96 (64), primitive 96 to 128 (32), depthStencil 128 to 136, multisample
// 136 to 160 (24) and fragment 160 to 168. A size change in WGPUVertexState, WGPUPrimitiveState or
// WGPUMultisampleState fails here as well as at its own check.
ZB_WGPU_STRUCT(WGPURenderPipelineDescriptor, 168, 8);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, nextInChain, 0);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, label, 8);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, layout, 24);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, vertex, 32);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, primitive, 96);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, depthStencil, 128);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, multisample, 136);
ZB_WGPU_FIELD(WGPURenderPipelineDescriptor, fragment, 160);

#undef ZB_WGPU_STRUCT
#undef ZB_WGPU_FIELD
