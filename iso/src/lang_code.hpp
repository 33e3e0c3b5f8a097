// LangCodeISO639: the closed set of ISO 639-1 two-letter language codes.
#pragma once

#include "iso/src/iso_code.hpp"
#include "iso/src/lang_code_table.hpp"

namespace zanbrel {

// Declared only: IsoCode builds the error in its out-of-line instantiation (iso/src), so the
// users of this header do not need the error variants.
namespace errors {
struct UnknownLanguageCode;
}

struct LangCodeISO639Traits {
  static constexpr const auto& kTable = iso_tables::kLanguageCodes;
  using Error = errors::UnknownLanguageCode;
};

// One value per current ISO 639-1 code (183; withdrawn codes such as "iw" and "sh" are not in
// it), ordered as the standard's list by English name: Abkhazian ("ab") first, Zulu ("zu") last.
// Codes are lower-case: "EN" is unknown.
using LangCodeISO639 = IsoCode<LangCodeISO639Traits>;
extern template class IsoCode<LangCodeISO639Traits>;

}  // namespace zanbrel
