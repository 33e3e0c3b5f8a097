// Every GPU buffer the image engine makes is held as a TrackedBuffer, so that one process-wide
// registry knows how many buffers and bytes are alive and how many were ever made.
//
// Threading: any thread may create, copy or drop a TrackedBuffer; each of these takes the one
// registry mutex for a map lookup and a few counter updates and takes no other lock under it.
#pragma once

#include <cstdint>
#include <string_view>

#include "gpu/src/buffer.hpp"

namespace zanbrel {

class TrackedBuffer {
 public:
  // Registers a freshly created buffer. The label and the creation site only identify the
  // buffer to a reader of the code; nothing is stored or printed from them.
  TrackedBuffer(gpu::Buffer buffer, std::string_view label, const char* source_file,
                int source_line);

  // A copy registers one more reference to the same GPU buffer; each drop releases one.
  TrackedBuffer(const TrackedBuffer& other);
  TrackedBuffer& operator=(const TrackedBuffer& other);
  TrackedBuffer(TrackedBuffer&& other) noexcept;
  TrackedBuffer& operator=(TrackedBuffer&& other) noexcept;
  ~TrackedBuffer();

  const gpu::Buffer& buffer() const { return buffer_; }
  uint64_t size() const { return buffer_.size(); }

 private:
  void release() noexcept;

  gpu::Buffer buffer_;  // empty once moved from
};

namespace tracked_buffer {

struct Totals {
  uint64_t buffers = 0;
  uint64_t bytes = 0;
  friend bool operator==(const Totals&, const Totals&) = default;
};

// Every buffer ever registered and the sum of their sizes; only grows.
Totals buffers_created_totals();
// Buffers registered now and alive, and their bytes.
Totals buffers_live_totals();

}  // namespace tracked_buffer

// Registers `buffer` under `label` with the caller's source position.
#define ZB_TRACKED_BUFFER(buffer, label) \
  ::zanbrel::TrackedBuffer((buffer), (label), __FILE__, __LINE__)

}  // namespace zanbrel
