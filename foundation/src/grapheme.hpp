// Extended grapheme clusters (UAX #29) of a code point sequence.
#pragma once

#include <string_view>
#include <vector>

namespace zanbrel {

// The clusters of `text`, in order, as views into it; empty text gives no clusters. Follows the
// extended rules including the Indic-conjunct rule (a consonant, a virama and a consonant of the
// same cluster stay together).
std::vector<std::u32string_view> grapheme_clusters(std::u32string_view text);

}  // namespace zanbrel
