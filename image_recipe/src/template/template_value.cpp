// Truth, kinds and equality of template values.
#include "image_recipe/src/template/template_value.hpp"

namespace zanbrel {

double TemplateValue::to_double() const {
  // Any non-number gives 0.0.
  if (const auto* i = as_int()) return static_cast<double>(*i);
  if (const auto* f = as_float()) return *f;
  return 0.0;
}

bool TemplateValue::truthy() const {
  struct Visitor {
    bool operator()(std::monostate) const { return false; }
    bool operator()(bool v) const { return v; }
    bool operator()(int64_t v) const { return v != 0; }
    // NaN != 0.0 is true, so NaN counts as true.
    bool operator()(double v) const { return v != 0.0; }
    bool operator()(const std::string& v) const { return !v.empty(); }
    bool operator()(const TemplateList& v) const { return !v.empty(); }
    bool operator()(const TemplateObject& v) const { return !v.empty(); }
  };
  return std::visit(Visitor{}, value_);
}

const char* TemplateValue::kind_name() const {
  // The names follow the variant's alternative order, because index() selects them directly.
  static constexpr const char* kNames[] = {"none",   "boolean", "integer", "float",
                                           "string", "list",    "object"};
  return kNames[value_.index()];
}

bool operator==(const TemplateValue& a, const TemplateValue& b) {
  if (a.is_number() && b.is_number()) {
    // Two integers compare exactly; mixed pairs compare as doubles, so 1 == 1.0.
    if (a.is_int() && b.is_int()) return *a.as_int() == *b.as_int();
    return a.to_double() == b.to_double();
  }
  // Variant equality compares the alternative first, so true and 1 are unequal.
  return a.value_ == b.value_;
}

}  // namespace zanbrel
