// The computations of the list nodes, on values that have already been taken
// from the node's inputs. Slots of a generic type arrive unchecked: each computation verifies
// them at the point where it uses them, so the order of the checks is part of the behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graph/src/value/type.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// The item at `index` of `list`. A negative index is refused before the list is looked at.
Result<Type> list_get(const Type& list, const Type& index);
// The first item of `list`; IndexOutOfBounds when it is empty.
Result<Type> list_first(const Type& list);
// The item count as an Int.
Result<Type> list_length(const Type& list);
// A count as an Int, refused above the Int range rather than wrapped to a negative length.
Result<int32_t> list_length_as_int(size_t count);
// A new list of the same list kind with `element` added at the end; `list` is unchanged. The
// element is not compared with the list's element type.
Result<Type> list_append(const Type& list, const Type& element);
// A one-item list of the list kind of `object`'s family.
Result<Type> object_to_list(const Type& object);

}  // namespace zanbrel
