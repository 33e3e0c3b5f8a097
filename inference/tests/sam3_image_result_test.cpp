// The JSON exchanged with the servers: request bodies byte for byte, and the answers and
// detection records in object and array form.
#include "inference/src/sam3_image_result.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zanbrel::inference {
namespace {

TEST(InferenceWire, SegmentationRequestsAreCompactWithTheirKeysInOrder) {
  // Absent prompts, points and boxes are sent as null rather than left out, and box_is_foreground
  // is true in every case here.
  EXPECT_EQ(image_request_json("/t/in.png", "/t/out.png", std::nullopt, {}, {}),
            R"({"input_path":"/t/in.png","output_path":"/t/out.png","prompt":null,)"
            R"("points":null,"point_labels":null,"box":null,"box_is_foreground":true})");
  // An empty prompt is sent as null, the same as no prompt at all.
  EXPECT_EQ(image_request_json("a", "b", std::string(""), {}, {}),
            R"({"input_path":"a","output_path":"b","prompt":null,"points":null,)"
            R"("point_labels":null,"box":null,"box_is_foreground":true})");
  // Positive points first, then negative ones; a blank prompt is a prompt.
  EXPECT_EQ(image_request_json("a", "b", std::string(" "), {{1, 2}, {3, 4}}, {{-5, 6}}),
            R"({"input_path":"a","output_path":"b","prompt":" ","points":[[1,2],[3,4],[-5,6]],)"
            R"("point_labels":[1,1,0],"box":null,"box_is_foreground":true})");
  // -2147483647 - 1 spells the smallest int, since 2147483648 alone does not fit in an int; it
  // must come out in full, with no overflow.
  EXPECT_EQ(
      image_request_json("a", "b", std::string("cat \"x\""), {}, {{-2147483647 - 1, 7}}),
      R"({"input_path":"a","output_path":"b","prompt":"cat \"x\"",)"
      R"("points":[[-2147483648,7]],"point_labels":[0],"box":null,"box_is_foreground":true})");
  // Path bytes that are not UTF-8 are replaced, never sent raw.
  EXPECT_TRUE(image_request_json("/t/\xff.png", "b", std::nullopt, {}, {})
                  .starts_with("{\"input_path\":\"/t/\xef\xbf\xbd.png\",\"output_path\""));
}

TEST(InferenceWire, BackgroundRequestsHoldTheTwoPaths) {
  EXPECT_EQ(remove_background_request_json("/t/in.png", "/t/out.png"),
            R"({"input_path":"/t/in.png","output_path":"/t/out.png"})");
}

// Either an object holding the field, whose other keys are ignored, or an array of exactly one
// string is accepted; a wrong key, a non-string value, a second element, an empty array, a bare
// string and truncated JSON are all refused.
TEST(InferenceWire, AnswersAreReadFromObjectsOrArrays) {
  const struct {
    const char* body;
    std::optional<std::string> path;
  } cases[] = {
      {R"({"detections_json_path":"/t/d.json"})", "/t/d.json"},
      {R"({"elapsed":3,"detections_json_path":"/t/d.json","more":[1]})", "/t/d.json"},
      {R"(["/t/d.json"])", "/t/d.json"},
      {R"({"matte_path":"/t/m.png"})", {}},
      {R"({"detections_json_path":7})", {}},
      {R"(["/t/d.json", "extra"])", {}},
      {R"([])", {}},
      {R"("/t/d.json")", {}},
      {R"({"detections_json_path":)", {}},
  };
  for (const auto& c : cases) {
    Result<std::string> path = parse_image_response(c.body);
    if (c.path) {
      EXPECT_EQ(path, *c.path) << c.body;
    } else {
      ASSERT_FALSE(path.has_value()) << c.body;
      // Every refusal carries some text to show.
      EXPECT_FALSE(failure_text(path.error()).empty());
    }
  }
  EXPECT_EQ(parse_remove_background_response(R"({"matte_path":"/t/m.png","x":null})"), "/t/m.png");
  EXPECT_EQ(parse_remove_background_response(R"(["/t/m.png"])"), "/t/m.png");
  // The text names only the missing field; the "response parse error" words in the server clients'
  // messages are not part of it.
  EXPECT_EQ(
      failure_text(parse_remove_background_response(R"({"detections_json_path":"/t"})").error()),
      "missing field `matte_path`");
}

TEST(InferenceWire, DetectionsComeInFileOrderInEitherForm) {
  // The first record is in object form, with its keys in any order and an extra mask_id ignored;
  // the second is in array form, ordered bbox, score, label.
  Result<std::vector<SAM3ImageDetection>> parsed =
      parse_detections(R"([{"label":"cat","score":0.9,"bbox":[30,40.5,10,20],"mask_id":3},)"
                       R"([[1,2,3,4],0.25,"dog"]])");
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].label, "cat");
  EXPECT_EQ((*parsed)[0].bbox[1], 40.5);
  EXPECT_EQ((*parsed)[0].score, 0.9);
  EXPECT_EQ((*parsed)[1].label, "dog");
  // An integer in bbox is read as a double.
  EXPECT_EQ((*parsed)[1].bbox[3], 4.0);
  EXPECT_TRUE(parse_detections("[]")->empty());

  // Refused: a top-level object, a bbox of three numbers or one holding a string, a missing or
  // string score, a null label, an array record without its label, a bare number and text that is
  // not JSON.
  for (const char* bad :
       {R"({"bbox":[1,2,3,4],"score":1,"label":"x"})",
        R"([{"bbox":[1,2,3],"score":1,"label":"x"}])",
        R"([{"bbox":[1,2,3,"4"],"score":1,"label":"x"}])", R"([{"bbox":[1,2,3,4],"label":"x"}])",
        R"([{"bbox":[1,2,3,4],"score":"high","label":"x"}])",
        R"([{"bbox":[1,2,3,4],"score":1,"label":null}])", R"([[[1,2,3,4],1]])", "[1]", "not json"})
    EXPECT_FALSE(parse_detections(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zanbrel::inference
