// Dictionaries: add with a fresh identity, and conversion into sorted custom shader parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/src/value/dictionary.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
Type float_value(float v) { return Type::make<TypeKind::Float>(v); }

uint64_t digest_of(const Type& value) {
  Hasher h;
  value.hash(h);
  return h.digest64();
}

TEST(ValueDictionary, AddBindsAKeyUnderAFreshIdAndLeavesOlderCopiesAlone) {
  Dictionary empty = Dictionary::create();
  Dictionary one = empty.add("k", int_value(1));
  Dictionary before = one;
  Dictionary replaced = one.add("k", int_value(2));

  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced.find("k")->as_int().value(), 2);
  EXPECT_NE(replaced.id(), one.id());
  EXPECT_NE(one.id(), empty.id());
  EXPECT_EQ(before.find("k")->as_int().value(), 1);
  EXPECT_EQ(before.id(), one.id());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.find("k"), nullptr);

  Dictionary two = replaced.add("other", float_value(1));
  EXPECT_EQ(two.size(), 2u);
  EXPECT_NE(digest_of(Type::make<TypeKind::Dictionary>(replaced)),
            digest_of(Type::make<TypeKind::Dictionary>(two)));
}

class ShaderParams : public testing::GpuContextSuite {
 protected:
  static Result<std::vector<DictionaryShaderInput>> params(const Dictionary& dictionary) {
    return dictionary.to_custom_transformer_shader_params(*context_, nullptr);
  }
  static std::vector<std::string> names(const std::vector<DictionaryShaderInput>& inputs) {
    std::vector<std::string> out;
    for (const auto& input : inputs) out.push_back(input.name);
    return out;
  }
};

TEST_F(ShaderParams, EntriesBecomeInputsSortedByNameBytes) {
  ASSERT_NE(context_, nullptr);
  auto none = params(Dictionary::create());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  Dictionary d = Dictionary::create()
                     .add("b", float_value(1.0f))
                     .add("a", int_value(2))
                     .add("ab", Type::make<TypeKind::Vector2i>(Vector2i(3, 4)))
                     .add("B", Type::make<TypeKind::Vector2f>(Vector2f(0.5f, 1.5f)))
                     .add("_", Type::make<TypeKind::Bounds2f>(Bounds2f{{1, 2}, {3, 4}}));
  auto inputs = params(d);
  ASSERT_TRUE(inputs) << inputs.error().message();
  EXPECT_EQ(names(*inputs), (std::vector<std::string>{"B", "_", "a", "ab", "b"}));
  const auto& v = *inputs;
  EXPECT_EQ(std::get<Vector2f>(v[0].input_type.value), Vector2f(0.5f, 1.5f));
  EXPECT_EQ(std::get<Bounds2f>(v[1].input_type.value), (Bounds2f{{1, 2}, {3, 4}}));
  EXPECT_EQ(std::get<int32_t>(v[2].input_type.value), 2);
  EXPECT_EQ(std::get<Vector2i>(v[3].input_type.value), Vector2i(3, 4));
  EXPECT_EQ(std::get<float>(v[4].input_type.value), 1.0f);
}

TEST_F(ShaderParams, UnsupportedValuesFailTheWholeConversion) {
  ASSERT_NE(context_, nullptr);
  struct Case {
    Type value;
    const char* type_name;
  };
  Case cases[] = {
      {Type::make<TypeKind::String>("text"), "String"},
      {Type::make<TypeKind::Bool>(true), "Bool"},
      {Type::make<TypeKind::IntList>(GenericList{}), "IntList"},
  };
  for (const Case& c : cases) {
    auto result = params(Dictionary::create().add("fine", int_value(1)).add("bad", c.value));
    ASSERT_FALSE(result) << c.type_name;
    ASSERT_TRUE(result.error().is<errors::DictionaryUnexpectedType>());
    EXPECT_EQ(result.error().message(), std::string("Dictionary unexpected type: ") + c.type_name);
  }

  // Compositions need the image engine's conversion, which this build does not have yet.
  auto composition = params(Dictionary::create().add(
      "image", Type::make<TypeKind::Composition>(CompositionValue{1, nullptr})));
  ASSERT_FALSE(composition);
  ASSERT_TRUE(composition.error().is<errors::InternalUnexpected>());
  EXPECT_NE(composition.error().message().find("not available yet"), std::string::npos);
}

}  // namespace
}  // namespace zanbrel
