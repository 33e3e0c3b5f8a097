// What a pooled texture is for (its GPU usage and label) and the key the texture pool files free
// textures under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zanbrel {

enum class TextureKindType : uint8_t {
  Render,                       // rendered into, sampled and copied
  MultisampleRenderAttachment,  // a multisampled render target only
  Storage,                      // written by compute passes, sampled and copied; one sample
};

class TextureKind {
 public:
  static TextureKind render(uint32_t sample_count) {
    return {TextureKindType::Render, sample_count};
  }
  static TextureKind multisample_render_attachment(uint32_t sample_count) {
    return {TextureKindType::MultisampleRenderAttachment, sample_count};
  }
  static TextureKind storage() { return {TextureKindType::Storage, 1}; }

  // A kind as requested with a sample count. Storage textures always have one sample, so the
  // count given for them is ignored and all their requests share keys.
  TextureKind(TextureKindType type, uint32_t sample_count)
      : type_(type), sample_count_(type == TextureKindType::Storage ? 1 : sample_count) {}

  TextureKindType type() const { return type_; }
  uint32_t sample_count() const { return sample_count_; }
  // WebGPU usage bits: render attachment 0x10, texture binding 0x04, storage binding 0x08,
  // copy destination 0x02, copy source 0x01.
  uint32_t usage() const;
  const char* label() const;

  friend bool operator==(const TextureKind&, const TextureKind&) = default;

 private:
  TextureKindType type_;
  uint32_t sample_count_;
};

inline uint32_t TextureKind::usage() const {
  switch (type_) {
    case TextureKindType::Render:
      return 0x10 | 0x04 | 0x02 | 0x01;
    case TextureKindType::MultisampleRenderAttachment:
      return 0x10;
    case TextureKindType::Storage:
      return 0x08 | 0x04 | 0x02 | 0x01;
  }
  return 0;
}

inline const char* TextureKind::label() const {
  switch (type_) {
    case TextureKindType::Render:
      return "texture pool render";
    case TextureKindType::MultisampleRenderAttachment:
      return "texture pool multisample render attachment";
    case TextureKindType::Storage:
      return "texture pool storage";
  }
  return "";
}

// Free textures are filed under their whole key: kind with sample count, format, size, layers.
template <class Format>
struct BasicTextureKey {
  TextureKind kind;
  Format format;
  uint32_t width;
  uint32_t height;
  uint32_t layers;

  friend bool operator==(const BasicTextureKey&, const BasicTextureKey&) = default;
};

template <class Format>
struct BasicTextureKeyHash {
  size_t operator()(const BasicTextureKey<Format>& key) const {
    size_t h = std::hash<Format>{}(key.format);
    auto mix = [&h](uint64_t v) {
      h ^= std::hash<uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    };
    mix((static_cast<uint64_t>(key.kind.type()) << 32) | key.kind.sample_count());
    mix((static_cast<uint64_t>(key.width) << 32) | key.height);
    mix(key.layers);
    return h;
  }
};

}  // namespace zanbrel
