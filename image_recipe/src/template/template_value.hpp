// Values a template sees: strings, booleans, integers, floats, lists and string-keyed objects,
// and the context that names them for one render.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zanbrel {

class TemplateValue;
using TemplateList = std::vector<TemplateValue>;
using TemplateObject = std::map<std::string, TemplateValue, std::less<>>;

class TemplateValue {
 public:
  // A default value is "none": it can be stored and compared but not written into the output.
  TemplateValue() = default;
  TemplateValue(bool value) : value_(value) {}
  TemplateValue(int value) : value_(int64_t{value}) {}
  TemplateValue(int64_t value) : value_(value) {}
  TemplateValue(uint32_t value) : value_(int64_t{value}) {}
  TemplateValue(double value) : value_(value) {}
  TemplateValue(std::string value) : value_(std::move(value)) {}
  TemplateValue(std::string_view value) : value_(std::string(value)) {}
  TemplateValue(const char* value) : value_(std::string(value)) {}
  TemplateValue(TemplateList value) : value_(std::move(value)) {}
  TemplateValue(TemplateObject value) : value_(std::move(value)) {}

  bool is_none() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_number() const { return is_int() || is_float(); }
  bool is_int() const { return std::holds_alternative<int64_t>(value_); }
  bool is_float() const { return std::holds_alternative<double>(value_); }

  const bool* as_bool() const { return std::get_if<bool>(&value_); }
  const int64_t* as_int() const { return std::get_if<int64_t>(&value_); }
  const double* as_float() const { return std::get_if<double>(&value_); }
  const std::string* as_string() const { return std::get_if<std::string>(&value_); }
  const TemplateList* as_list() const { return std::get_if<TemplateList>(&value_); }
  const TemplateObject* as_object() const { return std::get_if<TemplateObject>(&value_); }

  // An integer or a float widened to double; only meaningful when is_number().
  double to_double() const;
  // Empty strings, lists and objects, zero, false and none are false.
  bool truthy() const;
  // "none", "boolean", "integer", "float", "string", "list" or "object", for error messages.
  const char* kind_name() const;

  // Numbers compare by value across integer and float; other kinds only with their own kind.
  friend bool operator==(const TemplateValue& a, const TemplateValue& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, TemplateList, TemplateObject>
      value_;
};

// The named values of one render. Later sets of a name replace earlier ones.
class TemplateContext {
 public:
  void set(std::string name, TemplateValue value) { values_[std::move(name)] = std::move(value); }
  const TemplateValue* find(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }
  const TemplateObject& values() const { return values_; }

 private:
  TemplateObject values_;
};

}  // namespace zanbrel
