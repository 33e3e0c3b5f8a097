// The segmentation server's client: one image with an optional prompt and click points in, the
// detections and the mask the server wrote out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inference/src/inference_server.hpp"
#include "inference/src/sam3_image_result.hpp"

namespace zanbrel::inference::sam3_server {

// Port 18491 unless ZANBREL_SAM3_SERVER_PORT names another; the interpreter from
// ZANBREL_SAM3_PYTHON or the fixed candidates; "inference.sam3_server"; ready within 60 s.
ServerKind server_kind();
// The process's segmentation server.
InferenceServer& server();

uint16_t server_port();

// Writes the PNG to a file of a fresh exchange directory, makes sure the server runs, posts the
// request and reads back the detections file and the mask; every failure is one message, of the
// kind inference/src/failure.hpp gives it.
Task<Result<SAM3ImageResult>> segment_image(InferenceServer& server, std::vector<uint8_t> image_png,
                                            std::vector<Point2i> positive_points,
                                            std::vector<Point2i> negative_points,
                                            std::optional<std::string> prompt);
Task<Result<SAM3ImageResult>> segment_image(std::vector<uint8_t> image_png,
                                            std::vector<Point2i> positive_points,
                                            std::vector<Point2i> negative_points,
                                            std::optional<std::string> prompt);

}  // namespace zanbrel::inference::sam3_server
