// The built-in observer table against the published rows and the source CSV.
#include "color/src/cie1931_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zanbrel {
namespace {

TEST(Cie1931Table, QuotedRows) {
  struct Row {
    size_t index;
    std::array<double, 3> values;
  };
  for (const Row& r :
       {Row{0, {0.0001299, 0.000003917, 0.0006061}}, Row{195, {0.5120501, 1.0, 0.005749999}},
        Row{470, {0.000001251141, 0.00000045181, 0.0}}}) {
    EXPECT_EQ(CIE1931_2DEG[r.index], r.values) << "row " << r.index;
  }
}

// Catches a stale or hand-edited table: every value must equal the CSV's decimal read as a
// double.
TEST(Cie1931Table, MatchesSourceCsv) {
  std::ifstream csv(std::string(ZANBREL_SHARED_DIR) + "/data/cie1931_2deg_1nm.csv");
  if (!csv) GTEST_SKIP() << "source CSV not present";
  std::string line;
  std::getline(csv, line);
  size_t rows = 0;
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, ',');
    ASSERT_EQ(std::stoi(field), CIE1931_FIRST_NM + static_cast<int>(rows));
    for (size_t c = 0; c < 3; ++c) {
      std::getline(fields, field, ',');
      EXPECT_EQ(CIE1931_2DEG[rows][c], std::strtod(field.c_str(), nullptr))
          << "row " << rows << " column " << c;
    }
    ++rows;
  }
  EXPECT_EQ(rows, CIE1931_ROWS);
}

}  // namespace
}  // namespace zanbrel
