// Indic_Conjunct_Break values as Unicode 15.1 defines them (DerivedCoreProperties.txt, derived
// property InCB):
//   Linker    = Indic_Syllabic_Category=Virama    and Script in {Bengali, Devanagari, Gujarati,
//                                                                Malayalam, Oriya, Telugu}
//   Consonant = Indic_Syllabic_Category=Consonant and Script in the same six scripts
//   Extend    = (Grapheme_Cluster_Break=Extend with Canonical_Combining_Class != 0, not a
//               Linker) or U+200D ZERO WIDTH JOINER
// The Linker and Consonant code points below are the Unicode 15.1 InCB=Linker and
// InCB=Consonant ranges of those six scripts (ranges from IndicSyllabicCategory.txt). Extend is
// derived from the segmentation library's own Grapheme_Cluster_Break and combining classes,
// which is the derivation the Unicode data file uses.
#include "foundation/src/indic_conjunct.hpp"

#include <utf8proc.h>

#include <array>

namespace zanbrel {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Viramas: DEVANAGARI, BENGALI, GUJARATI, ORIYA, TELUGU and MALAYALAM SIGN VIRAMA.
constexpr std::array<char32_t, 6> kLinkers = {0x094D, 0x09CD, 0x0ACD, 0x0B4D, 0x0C4D, 0x0D4D};

constexpr std::array<Range, 26> kConsonants = {{
    {0x0915, 0x0939},  // DEVANAGARI LETTER KA..HA
    {0x0958, 0x095F},  // DEVANAGARI LETTER QA..YYA
    {0x0978, 0x097F},  // DEVANAGARI LETTER MARWARI DDA..BBA
    {0x0995, 0x09A8},  // BENGALI LETTER KA..NA
    {0x09AA, 0x09B0},  // BENGALI LETTER PA..RA
    {0x09B2, 0x09B2},  // BENGALI LETTER LA
    {0x09B6, 0x09B9},  // BENGALI LETTER SHA..HA
    {0x09DC, 0x09DD},  // BENGALI LETTER RRA..RHA
    {0x09DF, 0x09DF},  // BENGALI LETTER YYA
    {0x09F0, 0x09F1},  // BENGALI LETTER RA WITH MIDDLE DIAGONAL..RA WITH LOWER DIAGONAL
    {0x0A95, 0x0AA8},  // GUJARATI LETTER KA..NA
    {0x0AAA, 0x0AB0},  // GUJARATI LETTER PA..RA
    {0x0AB2, 0x0AB3},  // GUJARATI LETTER LA..LLA
    {0x0AB5, 0x0AB9},  // GUJARATI LETTER VA..HA
    {0x0AF9, 0x0AF9},  // GUJARATI LETTER ZHA
    {0x0B15, 0x0B28},  // ORIYA LETTER KA..NA
    {0x0B2A, 0x0B30},  // ORIYA LETTER PA..RA
    {0x0B32, 0x0B33},  // ORIYA LETTER LA..LLA
    {0x0B35, 0x0B39},  // ORIYA LETTER VA..HA
    {0x0B5C, 0x0B5D},  // ORIYA LETTER RRA..RHA
    {0x0B5F, 0x0B5F},  // ORIYA LETTER YYA
    {0x0B71, 0x0B71},  // ORIYA LETTER WA
    {0x0C15, 0x0C28},  // TELUGU LETTER KA..NA
    {0x0C2A, 0x0C39},  // TELUGU LETTER PA..HA
    {0x0C58, 0x0C5A},  // TELUGU LETTER TSA..RRRA
    {0x0D15, 0x0D3A},  // MALAYALAM LETTER KA..TTTA
}};

constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace

IndicConjunctBreak indic_conjunct_break(char32_t c) {
  for (char32_t linker : kLinkers) {
    if (c == linker) return IndicConjunctBreak::Linker;
  }
  if (c >= kConsonants.front().first && c <= kConsonants.back().last) {
    for (const Range& r : kConsonants) {
      if (c >= r.first && c <= r.last) return IndicConjunctBreak::Consonant;
    }
  }
  if (c == kZeroWidthJoiner) return IndicConjunctBreak::Extend;
  if (c > 0x10FFFF) return IndicConjunctBreak::None;
  const utf8proc_property_t* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  if (property->boundclass == UTF8PROC_BOUNDCLASS_EXTEND && property->combining_class != 0) {
    return IndicConjunctBreak::Extend;
  }
  return IndicConjunctBreak::None;
}

}  // namespace zanbrel
