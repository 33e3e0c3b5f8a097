// Linking the font module installs the run of the font-loading kind; a loaded font counts its
// file against the result cache's budget.
#include <gtest/gtest.h>

#include <string>

#include "test_support/cpu/debian_fonts.hpp"
#include "test_support/gpu/module_node_runs.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

class FontNodeRuns : public test::NodeRunTest {};

TEST_F(FontNodeRuns, EveryKindPlacedInTheModuleHasARun) {
  test::expect_every_kind_placed_in_module_has_a_run("font/");
}

TEST_F(FontNodeRuns, ALoadedFontCountsItsFile) {
  const std::string url = std::string("file://") + test_fonts::kDejaVuSans;
  const Result<Type> font = execute(Graph::font_from_path(Graph::string_constant(url)));
  ASSERT_TRUE(font) << error_text(font);
  EXPECT_EQ(font->held_bytes(), test_fonts::read_bytes(test_fonts::kDejaVuSans).size());
}

}  // namespace
}  // namespace zanbrel
