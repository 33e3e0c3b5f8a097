// The JSON the clients and the inference servers exchange: the request bodies, written compactly
// with their keys in a fixed order, and the answers and detection records they read back. A
// record is read from an object (extra keys ignored) or from an array holding exactly its fields
// in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inference/src/settings.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel::inference {

struct SAM3ImageDetection {
  double bbox[4] = {};  // two opposite corners x0, y0, x1, y1
  double score = 0;
  std::string label;
};

struct SAM3ImageResult {
  std::vector<SAM3ImageDetection> detections;
  std::vector<uint8_t> mask;
};

// The body of POST /segment/image. An empty prompt is sent as null; the positive points come
// first with label 1, then the negative ones with label 0; no points give null for both.
// Path bytes that are not UTF-8 are replaced by U+FFFD.
std::string image_request_json(const std::string& input_path, const std::string& output_path,
                               const std::optional<std::string>& prompt,
                               const std::vector<Point2i>& positive_points,
                               const std::vector<Point2i>& negative_points);
// The body of POST /remove_background.
std::string remove_background_request_json(const std::string& input_path,
                                           const std::string& output_path);

// `detections_json_path` of an answer to /segment/image; the message is the reader's.
Result<std::string> parse_image_response(const std::string& body);
// `matte_path` of an answer to /remove_background.
Result<std::string> parse_remove_background_response(const std::string& body);
// The detections file: an array of detection records.
Result<std::vector<SAM3ImageDetection>> parse_detections(const std::string& text);

}  // namespace zanbrel::inference
