// Reading the orientation tag from an EXIF payload.
#pragma once

#include <cstdint>
#include <span>

namespace zanbrel {

// The Orientation (0x0112) of IFD0, 1 to 8, or 0 when it is missing, of another type than
// BYTE or SHORT, out of range, or anything needed lies outside the data. `data` is the APP1
// payload with or without its "Exif\0\0" header. Reads nothing outside `data`, allocates
// nothing.
uint8_t parse_exif_orientation(std::span<const uint8_t> data);

}  // namespace zanbrel
