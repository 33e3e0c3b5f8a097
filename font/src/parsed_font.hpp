// The font library's objects behind a Font; only the font module's sources see them.
#pragma once

#include <hb.h>

#include <cstdint>
#include <vector>

#include "font/src/lib.hpp"

namespace zanbrel {

// The bytes and the font library's read-only view of them. The blob points into `bytes`
// without copying, so `bytes` must outlive the face and font made from it.
struct Font::Parsed {
  std::vector<uint8_t> bytes;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;

  Parsed() = default;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  ~Parsed() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

}  // namespace zanbrel
