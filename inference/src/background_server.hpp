// The background-removal server's client: one image in, the bytes of the matte the server
// wrote out.
#pragma once

#include <cstdint>
#include <vector>

#include "inference/src/inference_server.hpp"

namespace zanbrel::inference::background_server {

// Port 18492 unless ZANBREL_REMOVE_BACKGROUND_SERVER_PORT names another; the interpreter from
// ZANBREL_REMOVE_BACKGROUND_PYTHON, the segmentation server's, or the fixed candidate;
// "inference.background_server" with "--max-side" when ZANBREL_REMOVE_BACKGROUND_MAX_SIDE is
// set; ready within 180 s.
ServerKind server_kind();
InferenceServer& server();

uint16_t server_port();

Task<Result<std::vector<uint8_t>>> foreground_matte(InferenceServer& server,
                                                    std::vector<uint8_t> image_png);
Task<Result<std::vector<uint8_t>>> foreground_matte(std::vector<uint8_t> image_png);

}  // namespace zanbrel::inference::background_server
