// The Indic_Conjunct_Break property, which the Unicode 15.0 tables of our segmentation library
// lack; grapheme segmentation needs it to keep consonant-virama-consonant conjuncts together.
#pragma once

namespace zanbrel {

enum class IndicConjunctBreak { None, Linker, Consonant, Extend };

IndicConjunctBreak indic_conjunct_break(char32_t c);

}  // namespace zanbrel
