// GIF export: the MP4 export, then a palette made from the video and applied to it by two more
// ffmpeg runs. Every scratch file is deleted once the GIF has been read. GIF holds any size, so
// a frame the encoder had to pad is cropped back to its own size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "movie_recipe/src/movie_recipe.hpp"

namespace zanbrel {

// The palette runs over a video whose frames were rendered at `frame`. When the encoder was
// given larger sides (encoder_frame_size), both runs first crop the video back to `frame`: the
// palette counts only the pixels shown, and the GIF has the composition's size.
std::vector<std::string> palette_generation_arguments(const std::filesystem::path& video,
                                                      const std::filesystem::path& palette,
                                                      FrameSize frame);
std::vector<std::string> palette_use_arguments(const std::filesystem::path& video,
                                               const std::filesystem::path& palette,
                                               const std::filesystem::path& gif, FrameSize frame);

// The diagnostics of a failed palette run: the command and status line, then the error output
// when it holds more than white space; neither shows the password of a URL among the arguments
// (tool_command_shown, tool_output_shown).
std::string ffmpeg_failure_text(std::string_view label, const std::vector<std::string>& args,
                                std::string_view status, std::string_view error_output);

// The GIF file's bytes.
Task<Result<std::vector<uint8_t>>> export_gif(MovieRecipe recipe, Context context,
                                              int32_t frame_rate, EncoderSettings settings = {});

}  // namespace zanbrel
