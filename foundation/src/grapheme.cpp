// Grapheme segmentation: the library's Unicode 15.0 rules plus the Indic-conjunct rule (GB9c)
// that Unicode 15.1 added.
#include "foundation/src/grapheme.hpp"

#include <utf8proc.h>

#include "foundation/src/indic_conjunct.hpp"

namespace zanbrel {
namespace {

// Where the text before the next code point stands in the pattern
//   Consonant [Extend Linker]* Linker [Extend Linker]*  ×  Consonant
enum class ConjunctState { None, AfterConsonant, AfterLinker };

ConjunctState advance(ConjunctState state, char32_t c) {
  switch (indic_conjunct_break(c)) {
    case IndicConjunctBreak::Consonant:
      return ConjunctState::AfterConsonant;
    case IndicConjunctBreak::Linker:
      return state == ConjunctState::None ? ConjunctState::None : ConjunctState::AfterLinker;
    case IndicConjunctBreak::Extend:
      return state;
    case IndicConjunctBreak::None:
      break;
  }
  return ConjunctState::None;
}

}  // namespace

std::vector<std::u32string_view> grapheme_clusters(std::u32string_view text) {
  std::vector<std::u32string_view> clusters;
  for_each_grapheme_cluster(text,
                            [&](std::u32string_view cluster) { clusters.push_back(cluster); });
  return clusters;
}

void for_each_grapheme_cluster(std::u32string_view text,
                               const std::function<void(std::u32string_view)>& visit) {
  if (text.empty()) return;
  utf8proc_int32_t library_state = 0;
  ConjunctState conjunct = advance(ConjunctState::None, text[0]);
  size_t start = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    // The library must see every pair so that its own state (regional-indicator parity, emoji
    // ZWJ sequences) stays right, even where the conjunct rule overrides its answer.
    bool is_break =
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(text[i - 1]),
                                         static_cast<utf8proc_int32_t>(text[i]), &library_state);
    if (conjunct == ConjunctState::AfterLinker &&
        indic_conjunct_break(text[i]) == IndicConjunctBreak::Consonant) {
      is_break = false;
    }
    if (is_break) {
      visit(text.substr(start, i - start));
      start = i;
    }
    conjunct = advance(conjunct, text[i]);
  }
  visit(text.substr(start));
}

}  // namespace zanbrel
