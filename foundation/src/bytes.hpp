// Bytes: an immutable byte buffer shared between handles (file contents, encoded images).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel {

// Copies share one buffer; the reference count is atomic and the bytes are never written after
// construction, so handles may be read from any thread without locking.
class Bytes {
 public:
  // Takes the vector over without copying its contents (hence the rvalue: a caller that wants to
  // keep its vector copies it explicitly).
  static Bytes make(std::vector<uint8_t>&& bytes) { return Bytes(std::move(bytes)); }

  std::span<const uint8_t> span() const { return *buffer_; }
  const uint8_t* data() const { return buffer_->data(); }
  size_t size() const { return buffer_->size(); }
  bool empty() const { return buffer_->empty(); }
  // Handles sharing this buffer, this one included.
  long use_count() const { return buffer_.use_count(); }

  // The byte count as 8 bytes, then the bytes.
  void hash(Hasher& h) const {
    h.write_usize(size());
    h.write_bytes(span());
  }

 private:
  explicit Bytes(std::vector<uint8_t>&& bytes)
      : buffer_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  std::shared_ptr<const std::vector<uint8_t>> buffer_;
};

}  // namespace zanbrel
