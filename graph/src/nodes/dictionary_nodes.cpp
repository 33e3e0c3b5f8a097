// Building dictionaries: every result is a new dictionary with a fresh identity.
#include "graph/src/nodes/dictionary_nodes.hpp"

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

// Each call makes a new empty dictionary.
Type dictionary_create() { return Type::make<TypeKind::Dictionary>(Dictionary::create()); }

// Fails if the first input is not a dictionary or the key is not a string, checked in that order.
// The value is stored as given, of any type, and add yields a new dictionary.
Result<Type> dictionary_add(const Type& dictionary, const Type& key, const Type& value) {
  Dictionary base = ZB_TRY(dictionary.as_dictionary());
  std::string name = ZB_TRY(key.as_string());
  return Type::make<TypeKind::Dictionary>(base.add(std::move(name), value));
}

namespace {

Result<Type> run(const nodes::DictionaryCreate&, NodeRun&) { return dictionary_create(); }
Result<Type> run(const nodes::DictionaryAdd&, NodeRun& r) {
  return dictionary_add(r.inputs[0], r.inputs[1], r.inputs[2]);
}

}  // namespace

// Both kinds share the name run, and each Node picks its own overload.
void register_dictionary_node_runs() {
  register_node_run<nodes::DictionaryCreate, run>();
  register_node_run<nodes::DictionaryAdd, run>();
}

}  // namespace zanbrel
