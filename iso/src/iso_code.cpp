// The two code sets, compiled once here; users see them through extern template declarations.
#include "iso/src/country_code.hpp"
#include "iso/src/lang_code.hpp"

namespace zanbrel {

template class IsoCode<LangCodeISO639Traits>;
template class IsoCode<CountryCodeISO3166_1Traits>;

}  // namespace zanbrel
