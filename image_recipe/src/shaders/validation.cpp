// Shader validation through the device's own WGSL compiler.
//
// The library compiles a module in two stages, a parser and a resolver, but reports both through
// the same channel: a list of messages with line and column, and one validation error for the
// module. It does not say which stage produced a message. The resolver only runs on a module that
// parsed, so a failed module is either all parser messages or all resolver messages; we look at
// the first error message and recognise the parser's by their fixed openings: the grammar says
// what it "expected" or found "unexpected", could not "parse", or found an "invalid" or
// "unterminated" token; the resolver words its messages after the meaning ("unresolved identifier",
// "cannot initialize", "type mismatch", "missing return", ...).
#include "image_recipe/src/shaders/validation.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/src/error.hpp"
#include "gpu/src/shader.hpp"

namespace zanbrel {

namespace {

// The `n`th line (1-based) of `source`, without its line break; empty when there is no such line.
std::string_view source_line(std::string_view source, uint64_t n) {
  size_t start = 0;
  for (uint64_t line = 1; line < n; ++line) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  size_t end = source.find('\n', start);
  std::string_view line = source.substr(start, end == std::string_view::npos ? source.size() - start : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "wgsl:L:C error: text", then the source line and a caret under the reported span.
void append_message(std::string& report, std::string_view source, const gpu::CompilationMessage& message) {
  if (!report.empty()) report += '\n';
  if (message.line == 0) {
    report += fmt::format("wgsl: error: {}", message.text);
    return;
  }
  report += fmt::format("wgsl:{}:{} error: {}", message.line, message.column, message.text);
  std::string_view line = source_line(source, message.line);
  if (line.empty()) return;
  report += '\n';
  report += line;
  report += '\n';
  uint64_t column = std::max<uint64_t>(message.column, 1);
  // Tabs stay tabs so that the caret lines up under the same character.
  for (uint64_t i = 0; i + 1 < column && i < line.size(); ++i) report += line[i] == '\t' ? '\t' : ' ';
  uint64_t room = line.size() >= column ? line.size() - column + 1 : 1;
  report += std::string(std::clamp<uint64_t>(message.length, 1, room), '^');
}

}  // namespace

bool is_wgsl_parse_message(std::string_view message) {
  static constexpr std::array<std::string_view, 7> openings = {
      "expected ", "unexpected ", "unable to parse", "unterminated ", "missing closing", "invalid ", "reserved ",
  };
  return std::any_of(openings.begin(), openings.end(),
                     [&](std::string_view opening) { return message.starts_with(opening); }) ||
         message.find("is a reserved keyword") != std::string_view::npos;
}

Result<void> validate_shader(const gpu::Device& device, std::string_view source) {
  auto compiled = device.compile_shader("shader validation", source);
  if (!compiled) {
    return internal_error(fmt::format("shader validation could not compile: {}", compiled.error().describe()));
  }
  std::vector<const gpu::CompilationMessage*> errors;
  for (const auto& message : compiled->messages) {
    if (message.type == gpu::MessageType::Error) errors.push_back(&message);
  }
  if (errors.empty() && !compiled->error) return {};

  std::string report;
  for (const auto* message : errors) append_message(report, source, *message);
  if (errors.empty()) report = compiled->error->message;

  bool parse = !errors.empty() && is_wgsl_parse_message(errors.front()->text);
  if (parse) return fail(errors::WgslParseError{std::string(source), std::move(report)});
  return fail(errors::WgslValidationError{std::string(source), std::move(report)});
}

}  // namespace zanbrel
