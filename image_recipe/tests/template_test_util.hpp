// Helpers shared by the template engine tests: build a set from literal texts and read the
// engine's error text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "image_recipe/src/template/template_set.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::testing {

inline std::string error_text(const Error& error) {
  const auto* detail = error.get_if<errors::InternalUnexpected>();
  return detail ? detail->description : std::string("not InternalUnexpected: ") + error.name();
}

// Builds a set from (name, text) pairs; the first template is the one rendered.
inline Result<std::string> render_in(const std::vector<TemplateSource>& sources,
                                     const TemplateContext& context = {}) {
  auto set = TemplateSet::from_sources(sources);
  if (!set) return std::unexpected(std::move(set).error());
  return set->render(sources.front().name, context);
}

inline Result<std::string> render_text(std::string_view text, const TemplateContext& context = {}) {
  return render_in({{"t", text}}, context);
}

struct RenderCase {
  const char* text;
  const char* expected;
};

// Renders each case's text alone with `context` and compares the output byte for byte.
inline void expect_renders(std::span<const RenderCase> cases, const TemplateContext& context) {
  for (const RenderCase& c : cases) {
    auto out = render_text(c.text, context);
    ASSERT_TRUE(out) << c.text << ": " << error_text(out.error());
    EXPECT_EQ(*out, c.expected) << c.text;
  }
}

}  // namespace zanbrel::testing
