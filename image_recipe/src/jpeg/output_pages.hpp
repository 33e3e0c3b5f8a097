// Memory for a decoder that writes a whole image in one call: pages that nothing touches before
// the decoder writes them, so that a decode failing early costs only what it wrote, and that
// are handed on piece by piece, so that the image and its copy are never both whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace zanbrel {

class OutputPages {
 public:
  // `size` bytes of fresh anonymous pages, which read as 0 until written; std::bad_alloc when
  // they cannot be mapped.
  explicit OutputPages(size_t size);
  ~OutputPages();
  OutputPages(const OutputPages&) = delete;
  OutputPages& operator=(const OutputPages&) = delete;

  std::span<uint8_t> bytes() const { return {data_, size_}; }

  // Calls `take` with consecutive pieces of the bytes from start to end, each a whole number of
  // pages but the last, and gives each piece's pages back once `take` returns; the bytes are
  // empty afterwards.
  void drain(const std::function<void(std::span<const uint8_t>)>& take);

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zanbrel
