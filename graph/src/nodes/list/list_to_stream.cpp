// ListToStream: a stream of the list's items, of the stream kind of its family.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/stream_operations.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::ListToStream&, NodeRun& r) { return list_to_stream(r.inputs[0]); }

}  // namespace zanbrel::node_runs
