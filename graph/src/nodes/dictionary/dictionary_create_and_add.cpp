// DictionaryCreate and DictionaryAdd: every result is a new dictionary with a fresh identity.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/dictionary_operations.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::DictionaryCreate&, NodeRun&) { return dictionary_create(); }

Result<Type> run(const nodes::DictionaryAdd&, NodeRun& r) {
  return dictionary_add(r.inputs[0], r.inputs[1], r.inputs[2]);
}

}  // namespace zanbrel::node_runs
