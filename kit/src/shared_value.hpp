// A shared, type-erased value that remembers its type, for stores that hold values of any type
// (the result cache, input maps) and hand them back only as the type they were stored as.
#pragma once

#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace zanbrel {

class SharedValue {
 public:
  // T must be non-const: typeid ignores const, so a const value could come back mutable.
  template <class T>
  requires(!std::is_const_v<T>) static SharedValue of(std::shared_ptr<T> value) {
    return SharedValue(std::static_pointer_cast<void>(std::move(value)), typeid(T));
  }

  // A new reference to the value when it was stored as T, else null.
  template <class T>
  std::shared_ptr<T> get() const {
    if (type_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(value_);
  }

  std::type_index type() const { return type_; }

 private:
  SharedValue(std::shared_ptr<void> value, std::type_index type)
      : value_(std::move(value)), type_(type) {}

  std::shared_ptr<void> value_;
  std::type_index type_;
};

}  // namespace zanbrel
