/*
 * Builds the request bodies as ordered JSON objects dumped on one line, and reads answers by
 * parsing leniently and then taking fields through one helper that accepts a record as either an
 * object or a positional array. Every reader returns a parse failure message rather than throwing:
 * the text is parsed without exceptions and each field's JSON type is checked before it is
 * converted. Detections are read one record at a time, and the first bad record fails the whole
 * list.
 */
#include "inference/src/sam3_image_result.hpp"

#include <nlohmann/json.hpp>

namespace zanbrel::inference {

namespace {

using Json = nlohmann::ordered_json;

std::string compact(const Json& value) {
  // An indent of -1 puts everything on one line; the replace handler substitutes invalid UTF-8
  // instead of throwing while dumping.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Field `index` of a record named `fields`, from its object or array form.
Result<const Json*> field(const Json& record, const std::vector<const char*>& fields,
                          size_t index) {
  // fields[index] is the key looked up by name, so callers must keep index below fields.size();
  // they all pass constant indices into their own field list.
  if (record.is_object()) {
    auto it = record.find(fields[index]);
    if (it == record.end())
      return parse_failure(std::string("missing field `") + fields[index] + "`");
    return &*it;
  }
  if (record.is_array()) {
    // The array form is positional and must hold every field; a detection [[0,0,4,4],0.9] fails
    // with "invalid length 2, expected 3 fields".
    if (record.size() != fields.size())
      return parse_failure("invalid length " + std::to_string(record.size()) + ", expected " +
                           std::to_string(fields.size()) + " fields");
    return &record[index];
  }
  // Strings, numbers, booleans and null are not records, e.g. "expected a record, found null".
  return parse_failure(std::string("expected a record, found ") + record.type_name());
}

Result<std::string> string_field(const Json& record, const std::vector<const char*>& fields,
                                 size_t index) {
  Result<const Json*> value = field(record, fields, index);
  if (!value) return std::unexpected(std::move(value).error());
  if (!(*value)->is_string())
    return parse_failure(std::string("field `") + fields[index] + "` is not a string");
  return (*value)->get<std::string>();
}

Result<Json> parse_json(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value instead of throwing, and
  // that value is reported as "invalid JSON".
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return parse_failure(std::string("invalid JSON"));
  return parsed;
}

Result<std::string> single_string_record(const std::string& body, const char* name) {
  Result<Json> parsed = parse_json(body);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // The answer is read as a one-field record, so both {"matte_path":"m.png"} and ["m.png"] give
  // "m.png", while [] fails on its length.
  return string_field(*parsed, {name}, 0);
}

Result<SAM3ImageDetection> detection(const Json& record) {
  // Fields are checked in the order bbox, score, label, so a record with several bad fields
  // reports only the first.
  static const std::vector<const char*> fields = {"bbox", "score", "label"};
  SAM3ImageDetection out;
  Result<const Json*> bbox = field(record, fields, 0);
  if (!bbox) return std::unexpected(std::move(bbox).error());
  // Exactly four entries; integers pass is_number and are widened to double.
  if (!(*bbox)->is_array() || (*bbox)->size() != 4)
    return parse_failure(std::string("field `bbox` is not an array of four numbers"));
  for (size_t i = 0; i < 4; ++i) {
    if (!(**bbox)[i].is_number())
      return parse_failure(std::string("field `bbox` is not an array of four numbers"));
    out.bbox[i] = (**bbox)[i].get<double>();
  }
  Result<const Json*> score = field(record, fields, 1);
  if (!score) return std::unexpected(std::move(score).error());
  if (!(*score)->is_number()) return parse_failure(std::string("field `score` is not a number"));
  out.score = (*score)->get<double>();
  Result<std::string> label = string_field(record, fields, 2);
  if (!label) return std::unexpected(std::move(label).error());
  out.label = std::move(*label);
  return out;
}

}  // namespace

std::string image_request_json(const std::string& input_path, const std::string& output_path,
                               const std::optional<std::string>& prompt,
                               const std::vector<Point2i>& positive_points,
                               const std::vector<Point2i>& negative_points) {
  Json body = Json::object();
  body["input_path"] = input_path;
  body["output_path"] = output_path;
  body["prompt"] = prompt && !prompt->empty() ? Json(*prompt) : Json(nullptr);
  if (positive_points.empty() && negative_points.empty()) {
    body["points"] = nullptr;
    body["point_labels"] = nullptr;
  } else {
    // points and point_labels stay parallel: one positive (3,4) and one negative (7,8) give points
    // [[3,4],[7,8]] and point_labels [1,0].
    Json points = Json::array();
    Json labels = Json::array();
    for (const Point2i& p : positive_points) {
      // Each point is written as an [x, y] pair of 64-bit integers.
      points.push_back({int64_t{p.x}, int64_t{p.y}});
      labels.push_back(1);
    }
    for (const Point2i& p : negative_points) {
      points.push_back({int64_t{p.x}, int64_t{p.y}});
      labels.push_back(0);
    }
    body["points"] = std::move(points);
    body["point_labels"] = std::move(labels);
  }
  // No box is ever sent, and box_is_foreground is always true.
  body["box"] = nullptr;
  body["box_is_foreground"] = true;
  return compact(body);
}

std::string remove_background_request_json(const std::string& input_path,
                                           const std::string& output_path) {
  Json body = Json::object();
  body["input_path"] = input_path;
  body["output_path"] = output_path;
  return compact(body);
}

Result<std::string> parse_image_response(const std::string& body) {
  return single_string_record(body, "detections_json_path");
}

Result<std::string> parse_remove_background_response(const std::string& body) {
  return single_string_record(body, "matte_path");
}

Result<std::vector<SAM3ImageDetection>> parse_detections(const std::string& text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // Anything other than an array at the top level is rejected; an empty array gives an empty list
  // of detections.
  if (!parsed->is_array())
    return parse_failure(std::string("expected an array of detections, found ") +
                         parsed->type_name());
  std::vector<SAM3ImageDetection> out;
  // The loop stops at the first failing record, so no partial list is returned.
  for (const Json& record : *parsed) {
    Result<SAM3ImageDetection> one = detection(record);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace zanbrel::inference
