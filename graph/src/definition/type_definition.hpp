// Type definitions: the name, display name, description and id of each of the 119 value types,
// and the family operations that find a type's object, list and stream members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

struct TypeFamilyIds {
  uint64_t object = 0;
  std::optional<uint64_t> list;
  std::optional<uint64_t> stream;
};

// Two definitions denote the same type exactly when their type ids are equal.
struct TypeDefinition {
  std::string name;
  std::string display_name;
  std::string description;
  uint64_t type_id = 0;

  // The ids of the receiver's family; only `type_id` decides.
  Result<TypeFamilyIds> family_type_ids() const;
  // The family member with `member_id` from the manifest; `kind` ("list" or "stream") names
  // the member in the error when the family has none.
  Result<TypeDefinition> family_type_definition(std::optional<uint64_t> member_id,
                                                std::string_view kind) const;
  // The family's object member (for an object type, Null and Void: the type itself).
  Result<TypeDefinition> object() const;
  Result<TypeDefinition> list() const;
  Result<TypeDefinition> stream() const;

  bool operator==(const TypeDefinition&) const = default;
};

// The snake-case id of a CamelCase name: "_" before every capital but the first, all lowered.
std::string snake_case_id(std::string_view camel_case_name);

// The CRC-32 (IEEE) of the name, zero-extended: the id of types and node kinds.
uint64_t catalogue_id(std::string_view name);

}  // namespace zanbrel
