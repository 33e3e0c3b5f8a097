// The loading rule: how a string naming something to load (a locator) becomes bytes. A string
// that is not a URL is a path under the context's root path (FileSystem's guard applies); a file
// URL names any local file; every other URL is fetched with one GET (http and https only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/src/nodes/node_run.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"
#include "network/src/http_client.hpp"

namespace zanbrel::network {

// How the loading rule reads a locator.
enum class LocatorKind { RelativePath, FileUrl, NetworkUrl };
LocatorKind classify_locator(std::string_view locator);

// The whole content the locator names. The file reads block the calling worker (never on a FIFO:
// only regular files are read) and, like the fetch, stop at kMaxLoadedBytes; the fetch suspends
// the task. Errors: InvalidInput "the path or URL holds a NUL byte", those of
// FileSystem::read_bytes, InvalidURL for a file URL naming another host, those of
// read_whole_file for a file URL's path, and those of get_bytes.
// `root_path` is the context's root path.
Task<Result<std::vector<uint8_t>>> load_locator_bytes(std::string root_path, std::string locator,
                                                      HttpClient& client = HttpClient::shared());

// What the String in input `slot` of a node run names, read by the rule from the run's context
// root: the common first step of the nodes that load bytes, fonts and images. InvalidInput
// "expected type String" when the input is not a String.
Task<Result<std::vector<uint8_t>>> load_locator_input(NodeRun& r, size_t slot);

}  // namespace zanbrel::network
