// CountryCodeISO3166_1: the closed set of ISO 3166-1 alpha-2 country codes.
#pragma once

#include "iso/src/country_code_table.hpp"
#include "iso/src/iso_code.hpp"

namespace zanbrel {

// Declared only: IsoCode builds the error in its out-of-line instantiation (iso/src), so the
// users of this header do not need the error variants.
namespace errors {
struct UnknownCountryCode;
}

struct CountryCodeISO3166_1Traits {
  static constexpr const auto& kTable = iso_tables::kCountryCodes;
  using Error = errors::UnknownCountryCode;
};

// One value per officially assigned ISO 3166-1 alpha-2 code (249; reserved codes such as "UK"
// and "EU" are not in it), ordered as the standard's list by English short name: Afghanistan
// ("AF") first, Zimbabwe ("ZW") last. Codes are upper-case: "us" is unknown.
using CountryCodeISO3166_1 = IsoCode<CountryCodeISO3166_1Traits>;
extern template class IsoCode<CountryCodeISO3166_1Traits>;

}  // namespace zanbrel
