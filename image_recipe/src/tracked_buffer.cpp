/*
 * Counts GPU buffers in a process-wide registry, keyed by the library's buffer object and guarded
 * by one mutex. Each TrackedBuffer that holds a buffer adds one reference to its entry. The first
 * reference adds the buffer to both the live and the created totals. release drops one reference,
 * and dropping the last one removes the buffer from the live totals and erases the entry. Moves
 * hand the buffer over without touching any counts.
 */
#include "image_recipe/src/tracked_buffer.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace zanbrel {

namespace {

struct ResourceEntry {
  // The number of TrackedBuffer handles currently referring to this buffer.
  uint64_t count = 0;
  gpu::Buffer buffer;  // the registry's own handle, released with the entry
};

// Keyed by the library's buffer object: two handles of one GPU buffer are one entry.
struct TrackerState {
  std::mutex mutex;
  std::unordered_map<WGPUBuffer, ResourceEntry> buffers;
  // Buffers and bytes alive now. These go down when the last reference is released.
  tracked_buffer::Totals live;
  // Cumulative buffers and bytes. Nothing in this file ever decreases them.
  tracked_buffer::Totals created;
};

// Never destroyed, so buffers dropped during static destruction still find it.
TrackerState& tracker() {
  static TrackerState* state = new TrackerState();
  return *state;
}

}  // namespace

TrackedBuffer::TrackedBuffer(gpu::Buffer buffer, std::string_view /*label*/,
                             const char* /*source_file*/, int /*source_line*/)
    : buffer_(std::move(buffer)) {
  // An empty handle is never registered, and release skips it too.
  if (buffer_.raw() == nullptr) return;
  TrackerState& state = tracker();
  std::lock_guard lock(state.mutex);
  auto [it, inserted] = state.buffers.try_emplace(buffer_.raw());
  if (inserted) it->second.buffer = buffer_;
  // Only the first reference counts toward the totals. A second TrackedBuffer wrapping the same
  // buffer only raises the count.
  if (it->second.count++ == 0) {
    state.live.buffers += 1;
    state.live.bytes += buffer_.size();
    state.created.buffers += 1;
    state.created.bytes += buffer_.size();
  }
}

TrackedBuffer::TrackedBuffer(const TrackedBuffer& other) : buffer_(other.buffer_) {
  if (buffer_.raw() == nullptr) return;
  TrackerState& state = tracker();
  std::lock_guard lock(state.mutex);
  auto it = state.buffers.find(buffer_.raw());
  // The copy shares the entry and takes one more reference to it.
  if (it != state.buffers.end()) it->second.count += 1;
}

TrackedBuffer& TrackedBuffer::operator=(const TrackedBuffer& other) {
  if (this != &other) {
    // The copy takes its reference before the move releases the old buffer. If both objects hold
    // the same buffer, the count therefore never reaches zero in between.
    TrackedBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TrackedBuffer::TrackedBuffer(TrackedBuffer&& other) noexcept
    : buffer_(std::exchange(other.buffer_, gpu::Buffer())) {}

TrackedBuffer& TrackedBuffer::operator=(TrackedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = std::exchange(other.buffer_, gpu::Buffer());
  }
  return *this;
}

TrackedBuffer::~TrackedBuffer() { release(); }

void TrackedBuffer::release() noexcept {
  if (buffer_.raw() == nullptr) return;
  gpu::Buffer registry_handle;  // released after the lock, like our own handle
  {
    TrackerState& state = tracker();
    std::lock_guard lock(state.mutex);
    auto it = state.buffers.find(buffer_.raw());
    if (it != state.buffers.end() && --it->second.count == 0) {
      state.live.buffers -= 1;
      state.live.bytes -= buffer_.size();
      // The registry's handle leaves the entry, so erasing the entry does not release the buffer
      // while the mutex is held.
      registry_handle = std::move(it->second.buffer);
      state.buffers.erase(it);
    }
  }
  buffer_ = gpu::Buffer();
}

namespace tracked_buffer {

// Returns a copy taken under the lock, so the buffer and byte counts belong to one moment.
Totals buffers_created_totals() {
  TrackerState& state = tracker();
  std::lock_guard lock(state.mutex);
  return state.created;
}

Totals buffers_live_totals() {
  TrackerState& state = tracker();
  std::lock_guard lock(state.mutex);
  return state.live;
}

}  // namespace tracked_buffer

}  // namespace zanbrel
