// ObjectToList and ObjectToStream: one value wrapped as a list or a stream of its family. The
// object slot is generic; the computations check it where they use it.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/list_operations.hpp"
#include "graph/src/nodes/stream_operations.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::ObjectToList&, NodeRun& r) { return object_to_list(r.inputs[0]); }
Result<Type> run(const nodes::ObjectToStream&, NodeRun& r) { return object_to_stream(r.inputs[0]); }

}  // namespace zanbrel::node_runs
