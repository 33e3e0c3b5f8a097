// The fixed family table of the type catalogue: for each of the 119 type ids, the ids of its
// family's object, list and stream members (0 where the family has none). Sorted by type id.
#pragma once

#include <array>
#include <cstdint>

namespace zanbrel {

struct TypeFamilyRow {
  uint32_t type_id;
  uint32_t object;
  uint32_t list;
  uint32_t stream;
};

extern const std::array<TypeFamilyRow, 119> kTypeFamilyTable;

}  // namespace zanbrel
