// The computations behind the string-to-character node kinds.
#pragma once

#include <string_view>

#include "foundation/src/character.hpp"
#include "graph/src/value/generic_list.hpp"
#include "kit/src/error.hpp"

namespace zanbrel::text {

// The whole text normalised to NFC when that is exactly one grapheme cluster, else
// UserInputError "expected exactly one character" (the empty text too).
Result<Character> single_character(std::string_view text);

// The clusters of the text as it comes (cut before normalisation), each normalised on its own,
// as a list of Character values in text order.
GenericList character_list(std::string_view text);

}  // namespace zanbrel::text
