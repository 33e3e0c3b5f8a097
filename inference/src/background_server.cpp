/*
 * Runs the background-removal client. server_kind describes the Python server to launch, and
 * server() builds a single InferenceServer from it on first use. foreground_matte writes the image
 * into a fresh exchange folder, makes sure the server is up, and posts the input and output paths.
 * It then reads back only the matte file the answer names inside that folder. Each failure keeps
 * its kind; only the words before its text change.
 */
#include "inference/src/background_server.hpp"

#include "inference/src/exchange_dir.hpp"
#include "inference/src/sam3_image_result.hpp"

namespace zanbrel::inference::background_server {

ServerKind server_kind() {
  ServerKind kind;
  kind.title = "Background removal";
  kind.spawn_name = "background removal";
  kind.port_variable = "ZANBREL_REMOVE_BACKGROUND_SERVER_PORT";
  kind.default_port = 18492;
  kind.device_variable = "ZANBREL_REMOVE_BACKGROUND_DEVICE";
  kind.module = "inference.background_server";
  // The interpreter is resolved on every plan() call, not when the kind is built.
  kind.interpreter = [] { return resolve_background_python(); };
  kind.extra_arguments = [] {
    std::vector<std::string> extra;
    // "--max-side" and its value are added only when the variable is set, and the value is passed
    // on as given.
    if (std::optional<std::string> side = env_text("ZANBREL_REMOVE_BACKGROUND_MAX_SIDE")) {
      extra.push_back("--max-side");
      extra.push_back(std::move(*side));
    }
    return extra;
  };
  kind.ready_within = std::chrono::seconds(180);
  return kind;
}

InferenceServer& server() {
  // A function-local static: it is built on the first call and shared by every later call,
  // server_port among them.
  static InferenceServer instance(server_kind());
  return instance;
}

uint16_t server_port() { return server().port(); }

Task<Result<std::vector<uint8_t>>> foreground_matte(InferenceServer& server,
                                                    std::vector<uint8_t> image_png) {
  Result<PreparedExchange> exchange = prepare_exchange(image_png, "background removal");
  if (!exchange) co_return std::unexpected(std::move(exchange).error());
  // The image now lives in the input file, so the coroutine stops holding it across the waits
  // below.
  image_png = {};

  Result<void> running = co_await server.ensure_running();
  if (!running) co_return std::unexpected(std::move(running).error());

  Result<ServerReply> reply = co_await server.post_json(
      "/remove_background", remove_background_request_json(exchange->input, exchange->output));
  // with_context leaves a Timeout as it is, so its figure reaches the caller untouched.
  if (!reply)
    co_return with_context("Background removal request failed: ", std::move(reply).error());
  if (reply->status < 200 || reply->status > 299)
    co_return answer_failure(reply->status, "Background removal server error: ", reply->body);
  Result<std::string> matte_path = parse_remove_background_response(reply->body);
  if (!matte_path)
    co_return with_context("Background removal response parse error: ",
                           std::move(matte_path).error());
  // The path is read only if it names a file directly inside this request's folder. The folder is
  // removed with `exchange` when the coroutine ends, so the bytes must be copied out here.
  Result<std::vector<uint8_t>> matte = exchange->dir.read_own_file(*matte_path);
  if (!matte)
    co_return with_context("Failed to read background removal matte: ", std::move(matte).error());
  co_return std::move(*matte);
}

Task<Result<std::vector<uint8_t>>> foreground_matte(std::vector<uint8_t> image_png) {
  // The same request, against the process-wide server.
  return foreground_matte(server(), std::move(image_png));
}

}  // namespace zanbrel::inference::background_server
