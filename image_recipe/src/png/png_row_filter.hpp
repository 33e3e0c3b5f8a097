// The adaptive PNG row filter: each row gets the filter whose output looks smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zanbrel {

// Writes the filter type byte and the filtered `row` into `out` (row.size() + 1 bytes). Sub,
// Up, Average and Paeth are each tried and the one whose output has the smallest sum of
// absolute values (bytes read as signed) wins; a tie goes to the earlier of that order.
// `previous` is the unfiltered row above, all zeros for the first row of the image.
void filter_row_adaptive(std::span<const uint8_t> previous, std::span<const uint8_t> row,
                         size_t bytes_per_pixel, uint8_t* out);

}  // namespace zanbrel
