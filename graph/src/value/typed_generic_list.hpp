// TypedGenericList: a read-only view of a GenericList whose items were all checked to be of one
// variant, handing out their payloads as a plain vector.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/src/value/generic_list.hpp"
#include "graph/src/value/type.hpp"

namespace zanbrel {

template <class T>
class TypedGenericList {
 public:
  // Answers the payload when the value has the element variant, nothing otherwise.
  using Extract = const T* (*)(const Type&);

  // Only the GenericList views make these, after checking every item with `extract`.
  TypedGenericList(GenericList source, Extract extract)
      : source_(std::move(source)), extract_(extract) {}

  size_t size() const { return source_.size(); }
  const GenericList& source() const { return source_; }

  // A copy of every element in list order. The source is immutable and was checked whole when
  // the view was made, so every item extracts.
  std::vector<T> to_vec() const {
    std::vector<T> out;
    out.reserve(source_.size());
    // Items are read as copies, so each payload is copied out before the next is made.
    for (const Type& item : source_) out.push_back(*extract_(item));
    return out;
  }

 private:
  GenericList source_;
  Extract extract_;
};

}  // namespace zanbrel
