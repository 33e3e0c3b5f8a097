// Building dictionaries: every result is a new dictionary with a fresh identity.
#include "graph/src/nodes/dictionary_operations.hpp"

namespace zanbrel {

Type dictionary_create() { return Type::make<TypeKind::Dictionary>(Dictionary::create()); }

Result<Type> dictionary_add(const Type& dictionary, const Type& key, const Type& value) {
  Dictionary base = ZB_TRY(dictionary.as_dictionary());
  std::string name = ZB_TRY(key.as_string());
  return Type::make<TypeKind::Dictionary>(base.add(std::move(name), value));
}

}  // namespace zanbrel
