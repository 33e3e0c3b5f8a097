#include "image_recipe/src/jpeg/output_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace zanbrel {
namespace {

// A multiple of every page size; small beside the images that need this, large enough that
// the calls cost nothing.
constexpr size_t kPiece = size_t(16) << 20;

}  // namespace

OutputPages::OutputPages(size_t size) : size_(size) {
  if (size == 0) return;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(mapped);
}

OutputPages::~OutputPages() {
  if (data_ != nullptr) munmap(data_, size_);
}

void OutputPages::drain(const std::function<void(std::span<const uint8_t>)>& take) {
  while (size_ != 0) {
    const size_t n = std::min(size_, kPiece);
    take({data_, n});
    munmap(data_, n);
    data_ = size_ == n ? nullptr : data_ + n;
    size_ -= n;
  }
}

}  // namespace zanbrel
