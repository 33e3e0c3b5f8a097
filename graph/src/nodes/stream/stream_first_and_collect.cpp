// StreamFirst and StreamCollect: the consumers that turn a stream back into a value.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/stream_operations.hpp"

namespace zanbrel::node_runs {

// The consumers take their input out of the run's list, so that the list holds no second
// reference that would block the take-over.
Task<Result<Type>> run(const nodes::StreamFirst&, NodeRun& r) { return stream_first(r.take(0)); }
Task<Result<Type>> run(const nodes::StreamCollect&, NodeRun& r) {
  return stream_collect(r.take(0));
}

}  // namespace zanbrel::node_runs
