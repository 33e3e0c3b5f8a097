/*
 * Checks ParametricCurve, which is parsed from para bodies: a big-endian 16-bit function type, two
 * reserved bytes, then big-endian s15Fixed16 parameters in the order g, a, b, c, d, e, f. Types 0
 * to 4 need 1, 3, 4, 5 and 7 parameters, and any other type or a short body is rejected. The
 * evaluation tests trace evaluate and evaluate_inverse through each segment of each type,
 * including NaN and the boundary points. The last tests check identity detection and which bytes
 * reach the hasher.
 */
#include "curve/src/parametric_curve.hpp"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// s15Fixed16 of a value that is a multiple of 1/65536.
int32_t fixed(float v) { return static_cast<int32_t>(v * 65536.0f); }

// A para body: type, two reserved bytes, then the given raw parameters.
std::vector<uint8_t> para_body(uint16_t type, std::vector<int32_t> params) {
  // The reserved bytes are set non-zero, so the passing tests also show that the parser does not
  // require them to be zero.
  std::vector<uint8_t> body = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0xAB,
                               0xCD};
  for (int32_t p : params) {
    // Going through uint32_t keeps the shifts well defined for negative values: -65536 is
    // 0xFFFF0000 and is written FF FF 00 00.
    uint32_t u = static_cast<uint32_t>(p);
    body.insert(body.end(), {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                             static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
  }
  return body;
}

TEST(ParametricCurveTest, ReadsS15Fixed16) {
  struct Case {
    int32_t raw;
    float value;
  };
  // The value is raw / 65536: 0x00028000 is 163840 / 65536 = 2.5, and INT32_MIN gives -32768.
  Case cases[] = {{0x00010000, 1.0f}, {-65536, -1.0f},      {-32768, -0.5f},
                  {0x00028000, 2.5f}, {1, 1.0f / 65536.0f}, {INT32_MIN, -32768.0f}};
  for (const Case& c : cases) EXPECT_EQ(s15_fixed16_to_float(c.raw), c.value) << c.raw;
}

TEST(ParametricCurveTest, ParsesEachTypeAtItsMinimumLength) {
  std::vector<int32_t> all = {0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000};
  struct Case {
    uint16_t type;
    size_t used;
  };
  for (Case c : {Case{0, 1}, Case{1, 3}, Case{2, 4}, Case{3, 5}, Case{4, 7}}) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> body = para_body(c.type, all);
    // This leaves exactly 4 header bytes plus 4 per parameter the type uses. Parameters the type
    // does not read come back as 0.
    body.resize(4 + 4 * c.used);
    auto curve = ParametricCurve::from_bytes(body);
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->function_type, c.type);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(curve->parameters[i], i < c.used ? all[i] : 0) << i;

    // Dropping one byte leaves the last needed parameter incomplete, and the parse must fail.
    body.pop_back();
    auto short_curve = ParametricCurve::from_bytes(body);
    ASSERT_FALSE(short_curve.has_value());
    EXPECT_TRUE(short_curve.error().is<errors::ICCProfileCorrupted>());
  }
}

TEST(ParametricCurveTest, ParseErrors) {
  auto type5 = ParametricCurve::from_bytes(para_body(5, {0, 0, 0, 0, 0, 0, 0}));
  ASSERT_FALSE(type5.has_value());
  ASSERT_TRUE(type5.error().is<errors::ICCUnexpectedParametricCurveType>());
  EXPECT_EQ(type5.error().get_if<errors::ICCUnexpectedParametricCurveType>()->value, 5);
  EXPECT_EQ(type5.error().message(), "ICC Parametric Curve Type: 5");

  // Type 4 needs 7 parameters. With 6 the body is 4 + 24 = 28 bytes and is refused as corrupted.
  auto type4_short = ParametricCurve::from_bytes(para_body(4, {0, 0, 0, 0, 0, 0}));  // 28 bytes
  ASSERT_FALSE(type4_short.has_value());
  EXPECT_EQ(type4_short.error().message(), Error(errors::ICCProfileCorrupted{}).message());

  auto no_type = ParametricCurve::from_bytes(std::vector<uint8_t>{0});
  ASSERT_FALSE(no_type.has_value());
  EXPECT_TRUE(no_type.error().is<errors::ICCProfileCorrupted>());
}

TEST(ParametricCurveTest, EvaluatesAndInvertsEachType) {
  struct Case {
    const char* label;
    ParametricCurve curve;
    float x;
    float y;
    float inverse_of_y;
  };
  const int32_t one = fixed(1), two = fixed(2), half = fixed(0.5f), quarter = fixed(0.25f);
  const ParametricCurve t0(0, {two});
  const ParametricCurve t1(1, {one, two, -one});           // zero below x = 0.5
  const ParametricCurve t2(2, {one, two, -one, quarter});  // 0.25 below x = 0.5
  const ParametricCurve t3(3, {two, one, 0, half, half});  // 0.5·x below x = 0.5
  // Type 4 here is x + 0.25 from x = 0.5 up and 0.5·x + 0.125 below, so 0.75 maps to 1.0 and 0.25
  // maps to 0.25.
  const ParametricCurve t4(4, {one, one, 0, half, half, quarter, fixed(0.125f)});
  // Traced values: type 2 at 0.75 gives (2·0.75 - 1)^1 + 0.25 = 0.75. Type 3 at 0.5 gives 0.5^2 =
  // 0.25, and at 0.25 it gives 0.5·0.25 = 0.125. A NaN input to type 1 yields 0.
  Case cases[] = {
      {"type 0", t0, 0.5f, 0.25f, 0.5f},
      {"type 1 power", t1, 0.75f, 0.5f, 0.75f},
      {"type 1 below", t1, 0.25f, 0.0f, 0.0f},
      {"type 1 NaN", t1, kNaN, 0.0f, 0.0f},
      {"type 2 power", t2, 0.75f, 0.75f, 0.75f},
      // At or below c the inverse is the start of the power segment, -b/a.
      {"type 2 below", t2, 0.25f, 0.25f, 0.5f},
      {"type 3 power", t3, 0.5f, 0.25f, 0.5f},
      {"type 3 linear", t3, 0.25f, 0.125f, 0.25f},
      {"type 4 power", t4, 0.75f, 1.0f, 0.75f},
      {"type 4 linear", t4, 0.25f, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.curve.evaluate(c.x), c.y);
    EXPECT_EQ(c.curve.evaluate_inverse(c.y), c.inverse_of_y);
  }
  // The type-3 inverse switches at y = c·d (0.25), not at d (0.5).
  EXPECT_EQ(t3.evaluate_inverse(0.3f), sqrtf(0.3f));
  // The type-4 inverse switches on the power-segment candidate t = 0.35 < d, not on y.
  EXPECT_EQ(t4.evaluate_inverse(0.6f), (0.6f - 0.125f) / 0.5f);
  // An output below the curve's range inverts to 0.
  EXPECT_EQ(t1.evaluate_inverse(-1.0f), 0.0f);
  EXPECT_EQ(t2.evaluate(kNaN), 0.25f);
}

TEST(ParametricCurveTest, SRGBTransferUsesTheRoundedParameters) {
  // g 2.4, a 1/1.055, b 0.055/1.055, c 1/12.92, d 0.04045, each rounded to 1/65536.
  const ParametricCurve srgb(3, {157286, 62119, 3417, 5072, 2651});
  const float g = 157286 / 65536.0f, a = 62119 / 65536.0f, b = 3417 / 65536.0f, c = 5072 / 65536.0f;
  // 0.5 is above d, so the power segment applies, computed as powf(x·a + b, g) to the exact float.
  EXPECT_EQ(srgb.evaluate(0.5f), powf(0.5f * a + b, g));
  EXPECT_NEAR(srgb.evaluate(0.5f), 0.214041f, 1e-4f);
  EXPECT_EQ(srgb.evaluate(0.01f), c * 0.01f);

  const float d = 2651 / 65536.0f;
  // At x = d exactly the power segment is used; the next float down already takes c·x.
  EXPECT_EQ(srgb.evaluate(d), powf(d * a + b, g));
  const float below_d = nextafterf(d, 0.0f);
  EXPECT_EQ(srgb.evaluate(below_d), c * below_d);

  // Evaluating and then inverting returns x to within 2e-6 across both segments.
  for (float x : {0.001f, 0.2f, 0.5f, 0.99f}) {
    EXPECT_NEAR(srgb.evaluate_inverse(srgb.evaluate(x)), x, 2e-6f) << x;
  }
  EXPECT_FALSE(srgb.is_identity());
}

TEST(ParametricCurveTest, Identity) {
  const int32_t one = fixed(1);
  struct Case {
    ParametricCurve curve;
    bool identity;
  };
  // The tolerance is 0.001. A g of 1 + 66/65536 (about 0.001007) is outside it, and a b of
  // 65/65536 (about 0.00099) is inside. Type 3's c and d of 0.5 do not prevent identity. Type 4
  // with g, a and c of 1 and the rest 0 is still not reported as the identity.
  Case cases[] = {
      {ParametricCurve(0, {one}), true},
      {ParametricCurve(0, {one + 66}), false},  // 0.001007 away
      {ParametricCurve(1, {one, one, 0}), true},
      {ParametricCurve(2, {one, one, 0, fixed(5)}), true},                   // c is not looked at
      {ParametricCurve(3, {one, one, 65, fixed(0.5f), fixed(0.5f)}), true},  // b 0.00099
      {ParametricCurve(3, {one, fixed(2), 0, 0, 0}), false},
      {ParametricCurve(4, {one, one, 0, one, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.curve.is_identity(), c.identity) << c.curve.function_type;
  }
}

TEST(ParametricCurveTest, HashesTypeThenUsedParameters) {
  ParametricCurve curve(1, {0x10000, 0x20000, -65536, 0, 0, 99, 7});
  // The type goes in as 8 little-endian bytes, then only the 3 parameters that type 1 uses, each
  // as 4 little-endian bytes. The 99 and 7 in the unused slots are not fed in.
  testing::expect_hash_bytes(curve, {1,    0,    0,    0,    0, 0, 0, 0,  //
                                     0x00, 0x00, 0x01, 0x00,              //
                                     0x00, 0x00, 0x02, 0x00,              //
                                     0x00, 0x00, 0xFF, 0xFF});
  testing::expect_hash_bytes(ParametricCurve(0, {0x01020304}),
                             {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01});
}

}  // namespace
}  // namespace zanbrel
