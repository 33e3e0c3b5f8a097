// ISO 639-1 language and ISO 3166-1 country codes: acceptance, error texts and list order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "iso/src/country_code.hpp"
#include "iso/src/lang_code.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

struct Rejected {
  std::string input;
  std::string message;
};

// Each accepted code parses to the value holding it; each rejected input fails with the error
// variant `E` and exactly the given display text.
template <class Code, class E>
void expect_parsing(std::vector<std::string_view> accepted, std::vector<Rejected> rejected) {
  for (std::string_view code : accepted) {
    auto value = Code::make(code);
    ASSERT_TRUE(value.has_value()) << code;
    EXPECT_EQ(value->code(), code);
  }
  for (const Rejected& c : rejected) {
    auto value = Code::make(c.input);
    ASSERT_FALSE(value.has_value()) << c.input;
    EXPECT_TRUE(value.error().template is<E>()) << c.input;
    EXPECT_EQ(value.error().message(), c.message);
  }
}

TEST(LangCodeISO639, AcceptsOnlyLowerCaseTwoLetterCodes) {
  expect_parsing<LangCodeISO639, errors::UnknownLanguageCode>(
      {"en", "zu", "ab", "he", "id", "yi", "or"},
      {
          {"EN", "Unknown language code: EN"},
          {"En", "Unknown language code: En"},
          {"e", "Unknown language code: e"},
          {"en ", "Unknown language code: en "},
          {"eng", "Unknown language code: eng"},
          {"", "Unknown language code: "},
          {"iw", "Unknown language code: iw"},  // withdrawn
          {"sh", "Unknown language code: sh"},  // withdrawn
          {"bh", "Unknown language code: bh"},  // withdrawn
          {"xx", "Unknown language code: xx"},
          {std::string("\0\0", 2), std::string("Unknown language code: \0\0", 25)},
          {"\xFF"
           "e",
           "Unknown language code: \xEF\xBF\xBD"
           "e"},
      });
}

TEST(CountryCodeISO3166_1, AcceptsOnlyUpperCaseTwoLetterCodes) {
  expect_parsing<CountryCodeISO3166_1, errors::UnknownCountryCode>(
      {"GB", "ZW", "AF", "US", "AX"},
      {
          {"UK", "Unknown country code: UK"},  // reserved, not assigned
          {"EU", "Unknown country code: EU"},
          {"gb", "Unknown country code: gb"},
          {"us", "Unknown country code: us"},
          {"G", "Unknown country code: G"},
          {"GBR", "Unknown country code: GBR"},
          {"", "Unknown country code: "},
          {"\xC3\xA9", "Unknown country code: \xC3\xA9"},  // two bytes, one character
      });
}

// Every listed code parses back to its own value, and values order as the list does.
template <class Code>
void expect_round_trip_in_order(size_t count, std::string_view first, std::string_view last,
                                std::vector<std::string_view> ordered_samples) {
  auto all = Code::all();
  ASSERT_EQ(all.size(), count);
  EXPECT_EQ(all.front().code(), first);
  EXPECT_EQ(all.back().code(), last);
  std::set<std::string_view> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index(), i);
    auto parsed = Code::make(all[i].code());
    ASSERT_TRUE(parsed.has_value()) << all[i].code();
    EXPECT_EQ(*parsed, all[i]);
    EXPECT_TRUE(seen.insert(all[i].code()).second) << "duplicate " << all[i].code();
    if (i > 0) {
      EXPECT_LT(all[i - 1], all[i]);
    }
  }
  for (size_t i = 1; i < ordered_samples.size(); ++i) {
    EXPECT_LT(*Code::make(ordered_samples[i - 1]), *Code::make(ordered_samples[i]))
        << ordered_samples[i - 1] << " before " << ordered_samples[i];
  }
}

TEST(LangCodeISO639, ListHoldsEveryCodeOnceInEnglishNameOrder) {
  // Abkhazian, Afar, ..., Albanian (sq), ..., Norwegian Bokmål (nb: "Bokmål"), Bosnian, ...,
  // Spanish (es), ..., Zhuang, Zulu.
  expect_round_trip_in_order<LangCodeISO639>(183, "ab", "zu",
                                             {"ab", "aa", "sq", "nb", "bs", "es", "za", "zu"});
}

TEST(CountryCodeISO3166_1, ListHoldsEveryCodeOnceInEnglishShortNameOrder) {
  // Afghanistan, Åland Islands, Albania, ..., Côte d'Ivoire, Croatia, ..., United States Minor
  // Outlying Islands, United States of America, Uruguay, ..., Zimbabwe.
  expect_round_trip_in_order<CountryCodeISO3166_1>(
      249, "AF", "ZW", {"AF", "AX", "AL", "CR", "CI", "HR", "GB", "UM", "US", "UY", "ZW"});
}

}  // namespace
}  // namespace zanbrel
