// Extended grapheme clusters (UAX #29) of a code point sequence.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace zanbrel {

// The clusters of `text`, in order, as views into it; empty text gives no clusters. Follows the
// extended rules including the Indic-conjunct rule (a consonant, a virama and a consonant of the
// same cluster stay together).
std::vector<std::u32string_view> grapheme_clusters(std::u32string_view text);

// The same clusters handed to `visit` one at a time, so that long text needs no list of them.
void for_each_grapheme_cluster(std::u32string_view text,
                               const std::function<void(std::u32string_view)>& visit);

}  // namespace zanbrel
