// The two code sets, compiled once here; users see them through extern template declarations
// and so need neither the bodies nor the error variants they make.
#include "iso/src/country_code.hpp"
#include "iso/src/lang_code.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

template class IsoCode<LangCodeISO639Traits>;
template class IsoCode<CountryCodeISO3166_1Traits>;

}  // namespace zanbrel
