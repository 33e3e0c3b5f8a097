/*
 * Derives catalogue names and ids and walks a type's family. A type's row in the sorted family
 * table gives its member ids. Those ids are then resolved to full definitions through the
 * process-wide manifest. A type missing from the table is an unknown-type error. A missing member
 * the family lacks is invalid input. A member the table names but the manifest lacks is an
 * internal error.
 */
#include "graph/src/definition/type_definition.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/definition/type_family_table.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

std::string snake_case_id(std::string_view camel_case_name) {
  std::string out;
  out.reserve(camel_case_name.size() * 2);
  for (size_t i = 0; i < camel_case_name.size(); ++i) {
    char c = camel_case_name[i];
    if (std::isupper(static_cast<unsigned char>(c))) {
      // No underscore before a leading capital: "FloatList" becomes "float_list".
      if (i > 0) out.push_back('_');
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

uint64_t catalogue_id(std::string_view name) {
  // zlib's crc32 started from 0 gives the plain CRC-32 of the bytes.
  return crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
}

Result<TypeFamilyIds> TypeDefinition::family_type_ids() const {
  // Binary search is valid only because the table is sorted by type id.
  auto it =
      std::lower_bound(kTypeFamilyTable.begin(), kTypeFamilyTable.end(), type_id,
                       [](const TypeFamilyRow& row, uint64_t id) { return row.type_id < id; });
  if (it == kTypeFamilyTable.end() || it->type_id != type_id) {
    return fail(errors::UnknownTypeDefinition{name});
  }
  TypeFamilyIds ids{it->object, std::nullopt, std::nullopt};
  // A zero column in the table means the family has no such member, so the optional stays empty.
  if (it->list != 0) ids.list = it->list;
  if (it->stream != 0) ids.stream = it->stream;
  return ids;
}

namespace {

Result<TypeDefinition> manifest_member(uint64_t member_id) {
  auto found = manifest().type_definition_with_id(member_id);
  if (!found) {
    // The table named a member the manifest lacks, so this is an internal error rather than a
    // caller's mistake.
    return internal_error("type family member " + std::to_string(member_id) +
                          " is missing from the active manifest");
  }
  return std::move(*found);
}

}  // namespace

Result<TypeDefinition> TypeDefinition::family_type_definition(std::optional<uint64_t> member_id,
                                                              std::string_view kind) const {
  // The family simply lacks this member, which is the caller's invalid input.
  if (!member_id) {
    return invalid_input("type " + name + " does not have a " + std::string(kind) + " definition");
  }
  return manifest_member(*member_id);
}

Result<TypeDefinition> TypeDefinition::object() const {
  TypeFamilyIds ids = ZB_TRY(family_type_ids());
  // Every row has an object member, so no kind name is needed for an error here.
  return manifest_member(ids.object);
}

Result<TypeDefinition> TypeDefinition::list() const {
  TypeFamilyIds ids = ZB_TRY(family_type_ids());
  return family_type_definition(ids.list, "list");
}

Result<TypeDefinition> TypeDefinition::stream() const {
  TypeFamilyIds ids = ZB_TRY(family_type_ids());
  return family_type_definition(ids.stream, "stream");
}

}  // namespace zanbrel
