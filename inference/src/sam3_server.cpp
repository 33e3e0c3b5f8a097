/*
 * Describes the segmentation server as a ServerKind, keeps one process-wide InferenceServer for
 * it, and performs one segmentation exchange. segment_image stages the PNG in an exchange
 * directory before it touches the server, then makes sure the server runs, posts the request, and
 * reads back two files: the detections file whose path the answer names, and the mask at the
 * output path the client chose. Each failing step adds its own prefix to the message through
 * with_context or answer_failure.
 */
#include "inference/src/sam3_server.hpp"

#include <unistd.h>

#include "inference/src/exchange_dir.hpp"

namespace zanbrel::inference::sam3_server {

ServerKind server_kind() {
  ServerKind kind;
  kind.title = "SAM3";
  kind.spawn_name = "SAM3";
  kind.port_variable = "ZANBREL_SAM3_SERVER_PORT";
  kind.default_port = 18491;
  kind.device_variable = "ZANBREL_SAM3_DEVICE";
  kind.module = "inference.sam3_server";
  // The interpreter is resolved each time the kind's function pointer is called, not when the kind
  // is built.
  kind.interpreter = [] { return resolve_python(); };
  kind.ready_within = std::chrono::seconds(60);
  return kind;
}

InferenceServer& server() {
  // A function-local static is initialised once, on the first call, so every caller shares one
  // start gate and one record of the running server.
  static InferenceServer instance(server_kind());
  return instance;
}

uint16_t server_port() { return server().port(); }

Task<Result<SAM3ImageResult>> segment_image(InferenceServer& server, std::vector<uint8_t> image_png,
                                            std::vector<Point2i> positive_points,
                                            std::vector<Point2i> negative_points,
                                            std::optional<std::string> prompt) {
  Result<PreparedExchange> exchange = prepare_exchange(image_png, "SAM-3");
  if (!exchange) co_return std::unexpected(std::move(exchange).error());
  // The PNG bytes are dropped once they are staged, so they are not held while waiting for a
  // server start or a slow request.
  image_png = {};

  Result<void> running = co_await server.ensure_running();
  if (!running) co_return std::unexpected(std::move(running).error());

  const std::string body = image_request_json(exchange->input, exchange->output, prompt,
                                              positive_points, negative_points);
  Result<ServerReply> reply = co_await server.post_json("/segment/image", body);
  if (!reply) co_return with_context("SAM3 image request failed: ", std::move(reply).error());
  // A reply outside 200..299 still carries a body; it goes into the message along with the status.
  if (reply->status < 200 || reply->status > 299)
    co_return answer_failure(reply->status, "SAM3 image server error: ", reply->body);
  Result<std::string> detections_path = parse_image_response(reply->body);
  if (!detections_path)
    co_return with_context("SAM3 image response parse error: ", std::move(detections_path).error());

  Result<std::vector<uint8_t>> detections_bytes = exchange->dir.read_own_file(*detections_path);
  if (!detections_bytes)
    co_return with_context("Failed to read SAM-3 detections: ",
                           std::move(detections_bytes).error());
  // The mask is read from the output path the client chose, not from a path in the answer.
  Result<std::vector<uint8_t>> mask = exchange->dir.read_own_file(exchange->output);
  if (!mask) co_return with_context("Failed to read SAM-3 mask: ", std::move(mask).error());
  Result<std::vector<SAM3ImageDetection>> detections =
      parse_detections(std::string(detections_bytes->begin(), detections_bytes->end()));
  if (!detections)
    co_return with_context("Failed to parse SAM-3 detections: ", std::move(detections).error());
  (void)::unlink(detections_path->c_str());  // the directory goes anyway; this is early tidying
  co_return SAM3ImageResult{std::move(*detections), std::move(*mask)};
}

Task<Result<SAM3ImageResult>> segment_image(std::vector<uint8_t> image_png,
                                            std::vector<Point2i> positive_points,
                                            std::vector<Point2i> negative_points,
                                            std::optional<std::string> prompt) {
  // This overload posts to the process-wide server; the other one lets callers pass their own
  // server instance.
  return segment_image(server(), std::move(image_png), std::move(positive_points),
                       std::move(negative_points), std::move(prompt));
}

}  // namespace zanbrel::inference::sam3_server
