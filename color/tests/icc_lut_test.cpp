// ICC lookup-table layouts (mft1, mft2, mAB) and the curve elements inside mAB tags, including
// bodies too short for what they announce and size products that would overflow.
#include "color/src/icc/icc_lut.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/tests/icc_test_bytes.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using icc_test::ByteWriter;

// An mft1 or mft2 body header: channel counts, grid points, padding and an identity matrix.
ByteWriter lut_header(uint8_t inputs, uint8_t outputs, uint8_t grid) {
  // The header is 4 bytes of counts, grid size and padding, then nine 32-bit matrix entries: 40
  // bytes in all. k % 4 == 0 picks entries 0, 4 and 8, so only the diagonal is 0x10000, which is
  // 1.0 in s15Fixed16.
  ByteWriter w;
  w.u8(inputs).u8(outputs).u8(grid).u8(0);
  for (int k = 0; k < 9; ++k) w.u32(k % 4 == 0 ? 0x10000 : 0);
  return w;
}

TEST(Lut8Test, ReadsTablesInOrderAndRefusesShortBodies) {
  // 2 inputs, 3 outputs, 2 grid points: 512 input bytes, 2^2 x 3 = 12 CLUT bytes, 768 output bytes.
  ByteWriter w = lut_header(2, 3, 2);
  // Lut8 tables have 256 one-byte entries each: two input tables (filled 1 and 2), 12 CLUT bytes,
  // and three output tables making 768 bytes.
  w.fill(256, 1).fill(256, 2).fill(12, 3).fill(768, 4);
  const std::vector<uint8_t> body = w.take();
  auto lut = Lut8::from_bytes(body);
  ASSERT_TRUE(lut.has_value());
  EXPECT_EQ(lut->matrix[0], 0x10000);
  EXPECT_EQ(lut->input_tables.size(), 512u);
  // Index 256 is the first entry of the second input table, so the tables are kept concatenated in
  // channel order.
  EXPECT_EQ(lut->input_tables[256], 2);
  EXPECT_EQ(lut->clut, std::vector<uint8_t>(12, 3));
  EXPECT_EQ(lut->output_tables.size(), 768u);

  // Each case must be refused as ICCProfileCorrupted, whether the body is too short or its sizes
  // cannot even be computed.
  const std::vector<std::vector<uint8_t>> short_bodies = {
      std::vector<uint8_t>(body.begin(), body.end() - 1),     // one byte short of the output tables
      std::vector<uint8_t>(body.begin(), body.begin() + 39),  // shorter than the header
      // 255 inputs of 255 grid points: the CLUT size overflows 64 bits.
      lut_header(255, 1, 255).fill(1000, 0).take(),
  };
  for (const auto& bytes : short_bodies) {
    auto bad = Lut8::from_bytes(bytes);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<errors::ICCProfileCorrupted>());
  }

  // Without inputs the CLUT holds just one entry per output.
  auto no_inputs = Lut8::from_bytes(lut_header(0, 2, 9).fill(2, 7).fill(512, 0).take());
  ASSERT_TRUE(no_inputs.has_value());
  // With no inputs the grid product is empty and so 1; times 2 outputs that gives 2 CLUT bytes.
  // The grid value 9 plays no part. The 512 bytes that follow are the two output tables.
  EXPECT_EQ(no_inputs->clut, (std::vector<uint8_t>{7, 7}));
}

// Lut16 body: the 40-byte header, then the input and output entry counts, then n entries per input
// counting up from 0, a CLUT of outputs x grid^inputs 16-bit entries all 0x1111, and m entries per
// output counting up from 1000.
std::vector<uint8_t> lut16_body(uint8_t inputs, uint8_t outputs, uint8_t grid, uint16_t n,
                                uint16_t m) {
  ByteWriter w = lut_header(inputs, outputs, grid);
  w.u16(n).u16(m);
  for (uint32_t k = 0; k < uint32_t{n} * inputs; ++k) w.u16(static_cast<uint16_t>(k));
  size_t clut = outputs;
  for (int k = 0; k < inputs; ++k) clut *= grid;
  // The byte count is doubled because each CLUT entry is 2 bytes, so every entry reads as 0x1111.
  w.fill(2 * clut, 0x11);
  for (uint32_t k = 0; k < uint32_t{m} * outputs; ++k) w.u16(static_cast<uint16_t>(1000 + k));
  return w.take();
}

TEST(Lut16Test, ExactFitParsesAndOneByteShortIsCorrupted) {
  // 3 inputs x 4 entries give 12 input entries. The CLUT has 3 x 2^3 = 24 entries. 3 outputs x 2
  // entries give the 6 output entries 1000 to 1005.
  const std::vector<uint8_t> body = lut16_body(3, 3, 2, 4, 2);
  auto lut = Lut16::from_bytes(body);
  ASSERT_TRUE(lut.has_value());
  EXPECT_EQ(lut->input_tables.size(), 12u);
  EXPECT_EQ(lut->clut, std::vector<uint16_t>(24, 0x1111));
  EXPECT_EQ(lut->output_tables, (std::vector<uint16_t>{1000, 1001, 1002, 1003, 1004, 1005}));

  // 43 bytes is one short of the 44-byte header, which is the 40-byte matrix header plus the two
  // 16-bit counts.
  const std::vector<std::vector<uint8_t>> bad_bodies = {
      std::vector<uint8_t>(body.begin(), body.end() - 1),
      std::vector<uint8_t>(body.begin(), body.begin() + 43),
      // Entry counts of 65535 x 255 channels and a 255^255 CLUT: refused before allocating.
      lut_header(255, 255, 255).u16(0xFFFF).u16(0xFFFF).zeros(64).take(),
  };
  for (const auto& bytes : bad_bodies) {
    auto bad = Lut16::from_bytes(bytes);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<errors::ICCProfileCorrupted>());
  }
}

TEST(Lut16Test, OneDimensionalTablesBecomeOneCurvePerChannel) {
  auto lut = Lut16::from_bytes(lut16_body(3, 2, 2, 256, 0));
  ASSERT_TRUE(lut.has_value());
  const std::vector<CurveType> inputs = lut->input_1d_curve_types();
  ASSERT_EQ(inputs.size(), 3u);
  for (size_t k = 0; k < inputs.size(); ++k) {
    const auto* sampled = inputs[k].get_if<MonotoneSampledCurve>();
    ASSERT_NE(sampled, nullptr);
    ASSERT_EQ(sampled->samples.size(), 256u);
    // Entries count up across all input tables, so table k starts at 256 * k.
    EXPECT_EQ(sampled->samples.front(), 256 * k);
  }
  // With m = 0 each output table is empty, and no output curves are produced.
  EXPECT_TRUE(lut->output_1d_curve_types().empty());  // 0 entries

  // A channel whose slice does not fit in the list is left out.
  const std::vector<uint16_t> tables = {1, 2, 3, 4, 5};
  // With 2 entries per channel and 3 channels the slices are {1, 2} and {3, 4}. The third would
  // need indices 4 and 5 of a five-entry list, so it is dropped.
  const auto slices = Lut16::tables_by_channel(tables, 2, 3);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[1][0], 3);
}

// mAB body builder: header with the five element offsets (from the tag start), then elements.
struct MabBuilder {
  // The element bytes that follow the header.
  ByteWriter elements;
  uint32_t offsets[5] = {};  // B, matrix, M, CLUT, A
  uint8_t inputs = 3;
  uint8_t outputs = 3;

  // Offsets count from the tag start: 8 bytes of signature and reserved field, then the 24-byte
  // header (4 bytes plus five 32-bit offsets), then the elements written so far.
  uint32_t here() const { return 8 + 24 + static_cast<uint32_t>(elements.bytes.size()); }
  // An offset left at 0 writes no element, and the parser treats that element as absent.
  std::vector<uint8_t> body() const {
    ByteWriter w;
    w.u8(inputs).u8(outputs).u16(0);
    for (uint32_t o : offsets) w.u32(o);
    return w.append(elements.bytes).take();
  }
};

// Appends one para curve per channel with raw gamma parameters 0x10000, 0x20000 and 0x30000. Slot
// 0 is B, 2 is M and 4 is A.
void add_gamma_curves(MabBuilder& b, int slot) {
  b.offsets[slot] = b.here();
  for (int k = 0; k < 3; ++k) b.elements.append(icc_test::para_gamma_tag(0x10000 * (k + 1)));
}

// Writes 16 grid-dimension bytes (g0, g1, g2 and 13 zeros), the precision byte and 3 padding
// bytes. The data is sized as g0^3 grid points x 3 outputs x 2 bytes for precision 2, otherwise 1
// byte.
void add_clut(MabBuilder& b, uint8_t g0, uint8_t g1, uint8_t g2, uint8_t precision) {
  b.offsets[3] = b.here();
  b.elements.u8(g0).u8(g1).u8(g2).zeros(13).u8(precision).zeros(3);
  b.elements.fill(size_t{g0} * g0 * g0 * 3 * (precision == 2 ? 2 : 1), 0x22);
}

TEST(LutAToBTest, ReadsEveryElement) {
  MabBuilder b;
  add_gamma_curves(b, 0);
  add_gamma_curves(b, 2);
  add_gamma_curves(b, 4);
  b.offsets[1] = b.here();
  // The first nine values form the 3x3 matrix, with 0x20000 (2.0) on the diagonal. The last three
  // are the offsets 0x8000 x 9, 10 and 11, that is 0x48000, 0x50000 and 0x58000, which are 4.5,
  // 5.0 and 5.5.
  for (int k = 0; k < 12; ++k) b.elements.u32(k < 9 ? (k % 4 == 0 ? 0x20000 : 0) : 0x8000 * k);
  // 2 x 2 x 2 points x 3 outputs give 24 two-byte entries, each filled 0x22 and read as 0x2222.
  add_clut(b, 2, 2, 2, 2);
  auto lut = LutAToB::from_bytes(b.body());
  ASSERT_TRUE(lut.has_value()) << lut.error().message();
  EXPECT_EQ(lut->b_curves.size(), 3u);
  EXPECT_EQ(lut->m_curves.size(), 3u);
  EXPECT_EQ(lut->a_curves.size(), 3u);
  ASSERT_TRUE(lut->transform_matrix().has_value());
  EXPECT_EQ((*lut->transform_matrix())(1, 1), 2.0f);
  EXPECT_EQ((*lut->transform_matrix())(0, 1), 0.0f);
  EXPECT_EQ(lut->transform_offset(), (std::array<float, 3>{4.5f, 5.0f, 5.5f}));
  ASSERT_TRUE(lut->clut.has_value());
  EXPECT_EQ(lut->clut->grid_points, 2);
  EXPECT_EQ(std::get<std::vector<uint16_t>>(lut->clut->entries), std::vector<uint16_t>(24, 0x2222));

  MabBuilder eight;
  // 3^3 points x 3 outputs give 81 one-byte entries.
  add_clut(eight, 3, 3, 3, 1);
  auto lut8 = LutAToB::from_bytes(eight.body());
  ASSERT_TRUE(lut8.has_value());
  EXPECT_EQ(std::get<std::vector<uint8_t>>(lut8->clut->entries).size(), 81u);
}

TEST(LutAToBTest, OnlyBCurvesLeavesTheRestAbsent) {
  MabBuilder b;
  add_gamma_curves(b, 0);
  // Only the B offset is non-zero, so each other element must come back absent, not
  // empty-but-present or an error.
  auto lut = LutAToB::from_bytes(b.body());
  ASSERT_TRUE(lut.has_value());
  EXPECT_EQ(lut->b_curves.size(), 3u);
  EXPECT_TRUE(lut->a_curves.empty());
  EXPECT_TRUE(lut->m_curves.empty());
  EXPECT_FALSE(lut->matrix.has_value());
  EXPECT_FALSE(lut->clut.has_value());
  EXPECT_FALSE(lut->transform_matrix().has_value());
  EXPECT_FALSE(lut->transform_offset().has_value());
}

TEST(LutAToBTest, PaddingBetweenCurvesIsSkippedOnlyWhenZero) {
  for (uint8_t pad : {uint8_t{0}, uint8_t{0xFF}}) {
    MabBuilder b;
    b.offsets[0] = b.here();
    // A curv of 3 entries is 18 bytes; two padding bytes bring the next curve to a 4-byte boundary.
    b.elements.append(icc_test::curv_tag({0, 30000, 65535})).fill(2, pad);
    b.elements.append(icc_test::para_gamma_tag(0x10000)).append(icc_test::para_gamma_tag(0x10000));
    auto lut = LutAToB::from_bytes(b.body());
    // Zero padding is skipped. With 0xFF the reader meets bytes that are no curve signature and
    // reports ICCProfileUnexpectedType.
    if (pad == 0) {
      ASSERT_TRUE(lut.has_value()) << lut.error().message();
      EXPECT_EQ(lut->b_curves.size(), 3u);
    } else {
      ASSERT_FALSE(lut.has_value());
      EXPECT_TRUE(lut.error().is<errors::ICCProfileUnexpectedType>());
    }
  }
}

TEST(LutAToBTest, RefusesWhatTheColourSystemCannotUseOrRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    std::string message;
  };
  const std::string corrupted = "ICC Profile corrupted";
  std::vector<Case> cases;
  {
    MabBuilder b;
    b.inputs = 4;
    // A body of just the two channel counts still yields the unsupported error, so the channel
    // check comes before any offset is read.
    cases.push_back({"4 inputs, before any offset",
                     {4, 3},
                     "ICC Profile not supported: Only3Input3OutputAToBSupported"});
    cases.push_back(
        {"4 inputs", b.body(), "ICC Profile not supported: Only3Input3OutputAToBSupported"});
  }
  {
    MabBuilder b;
    // The grid must be the same size in all three dimensions.
    add_clut(b, 17, 17, 9, 1);
    cases.push_back({"uneven grid", b.body(), "ICC Profile not supported: Only3x3ClutSupported"});
  }
  {
    MabBuilder b;
    add_clut(b, 2, 2, 2, 3);
    cases.push_back({"precision 3", b.body(), corrupted});
  }
  {
    MabBuilder b;
    // 4^3 x 3 x 2 = 384 CLUT bytes. Dropping the last byte leaves the CLUT one byte short.
    add_clut(b, 4, 4, 4, 2);
    std::vector<uint8_t> body = b.body();
    body.pop_back();
    cases.push_back({"CLUT one byte short", body, corrupted});
  }
  {
    MabBuilder b;
    b.offsets[0] = b.here();
    b.elements.append(icc_test::tag("para", ByteWriter().u16(5).zeros(30).take()));
    cases.push_back({"para type 5", b.body(), "ICC Parametric Curve Type: 5"});
  }
  {
    MabBuilder b;
    b.offsets[0] = b.here();
    // Three channels need three B curves, so two are corrupted data.
    b.elements.append(icc_test::para_gamma_tag(0x10000)).append(icc_test::para_gamma_tag(0x10000));
    cases.push_back({"only two curves", b.body(), corrupted});
  }
  {
    MabBuilder b;
    b.offsets[0] = b.here();
    b.elements.append(icc_test::tag("curv", ByteWriter().u32(0xFFFFFFFF).zeros(4).take()));
    cases.push_back({"curv count past the end", b.body(), corrupted});
  }
  {
    MabBuilder b;
    // The matrix element is 12 values of 4 bytes, 48 bytes in all, so 47 is too short.
    b.offsets[1] = b.here();
    b.elements.zeros(47);
    cases.push_back({"matrix one byte short", b.body(), corrupted});
  }
  {
    MabBuilder b;
    // Offsets count from the tag start, so any value below 8 points into the signature and
    // reserved field.
    b.offsets[4] = 4;
    cases.push_back({"offset below 8", b.body(), corrupted});
  }
  {
    MabBuilder b;
    b.offsets[3] = 0xFFFFFFFF;
    cases.push_back({"offset past the end", b.body(), corrupted});
  }
  // 6 bytes cannot hold the 24-byte header.
  cases.push_back({"header cut short", {3, 3, 0, 0, 0, 0}, corrupted});
  for (const Case& c : cases) {
    auto lut = LutAToB::from_bytes(c.body);
    ASSERT_FALSE(lut.has_value()) << c.name;
    EXPECT_EQ(lut.error().message(), c.message) << c.name;
  }
}

// The para size comes from the function type alone: 12 bytes plus 4 per parameter, with 1, 3, 4, 5
// and 7 parameters for types 0 to 4. A curv is 12 + 2 x count, computed in 64 bits so that a count
// of 0xFFFFFFFF does not wrap, even though the data holds no entries.
TEST(CurveElementTest, TotalSizeFollowsTheElementHeader) {
  struct Case {
    std::vector<uint8_t> data;
    uint64_t size;
  };
  const std::vector<Case> cases = {
      {icc_test::tag("para", ByteWriter().u16(0).take()), 16},
      {icc_test::tag("para", ByteWriter().u16(1).take()), 24},
      {icc_test::tag("para", ByteWriter().u16(2).take()), 28},
      {icc_test::tag("para", ByteWriter().u16(3).take()), 32},
      {icc_test::tag("para", ByteWriter().u16(4).take()), 40},
      {icc_test::tag("curv", ByteWriter().u32(0xFFFFFFFF).take()), 12 + 2 * uint64_t{0xFFFFFFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(curve_total_size(c.data).value(), c.size);

  auto type5 = curve_total_size(icc_test::tag("para", ByteWriter().u16(5).take()));
  EXPECT_EQ(type5.error().message(), "ICC Parametric Curve Type: 5");
  // Signatures other than curv and para are unexpected types, both for sizing and for building a
  // curve.
  EXPECT_TRUE(
      curve_total_size(icc_test::tag("XYZ ", {})).error().is<errors::ICCProfileUnexpectedType>());
  EXPECT_TRUE(new_curve(icc_test::tag("sf32", {})).error().is<errors::ICCProfileUnexpectedType>());
  // A para with no function type to read, and a curv with no count, are corrupted, not unexpected.
  EXPECT_TRUE(
      curve_total_size(icc_test::tag("para", {})).error().is<errors::ICCProfileCorrupted>());
  EXPECT_TRUE(
      new_curve(ByteWriter().text("curv").take()).error().is<errors::ICCProfileCorrupted>());
}

}  // namespace
}  // namespace zanbrel
