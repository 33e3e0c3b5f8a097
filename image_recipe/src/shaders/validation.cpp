// Shader validation through the device's own WGSL compiler.
//
// The library compiles a module in two stages, a parser (with its lexer) and a resolver, but
// reports both through the same channel: a list of messages with line and column, and one
// validation error for the module. It does not say which stage produced a message. The resolver
// only runs on a module that parsed, so a failed module carries either parser messages or resolver
// messages; we look at the first error message and recognise the parser's by their fixed wording:
// the grammar says what it "expected", could not "parse" or found "unterminated", and the lexer
// names the bad token ("invalid character found", a literal it cannot read, a reserved keyword).
// The resolver words its messages after the meaning ("unresolved value", "cannot initialize",
// "missing return", "invalid vector swizzle member", ...), and a message we do not recognise is
// taken as the resolver's, since a new parser message would most likely still open with "expected".
//
// Optional capabilities: the device refuses extensions it was not created with ("extension 'f16'
// is not allowed in the current environment"). Such a shader may be valid WGSL, so a failure made
// only of such messages passes here and shows when the device builds the pipeline. The resolver
// stops at that message, so the rest of such a shader is not checked.
#include "image_recipe/src/shaders/validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gpu/src/error.hpp"
#include "gpu/src/shader.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/gpu_error.hpp"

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
  std::string_view line =
      source.substr(start, end == std::string_view::npos ? source.size() - start : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "wgsl:L:C error: text" (or "note: text"), then the source line and a caret under the reported
// span.
void append_message(std::string& report, std::string_view source,
                    const gpu::CompilationMessage& message) {
  if (!report.empty()) report += '\n';
  std::string_view kind = message.type == gpu::MessageType::Error ? "error" : "note";
  if (message.line == 0) {
    report += fmt::format("wgsl: {}: {}", kind, message.text);
    return;
  }
  report += fmt::format("wgsl:{}:{} {}: {}", message.line, message.column, kind, message.text);
  std::string_view line = source_line(source, message.line);
  if (line.empty()) return;
  report += '\n';
  report += line;
  report += '\n';
  uint64_t column = std::max<uint64_t>(message.column, 1);
  // Tabs stay tabs so that the caret lines up under the same character.
  for (uint64_t i = 0; i + 1 < column && i < line.size(); ++i)
    report += line[i] == '\t' ? '\t' : ' ';
  uint64_t room = line.size() >= column ? line.size() - column + 1 : 1;
  report += std::string(std::clamp<uint64_t>(message.length, 1, room), '^');
}

// The device lacks an optional capability the shader asks for; not an error in the WGSL itself.
bool is_capability_message(std::string_view message) {
  return message.ends_with("is not allowed in the current environment");
}

}  // namespace

bool is_wgsl_parse_message(std::string_view message) {
  static constexpr std::array<std::string_view, 10> openings = {
      "expected ",
      "unexpected ",
      "unable to parse",
      "unterminated ",
      "missing closing",
      "invalid character found",
      "integer literal ",
      "integer or float hex literal",
      "incomplete exponent",
      // The lexer cannot hold the literal at all; a literal that does not fit its declared type
      // ("value 1e10 cannot be represented as 'i32'") is the resolver's.
      "value cannot be represented as 'abstract-",
  };
  return std::any_of(openings.begin(), openings.end(),
                     [&](std::string_view opening) { return message.starts_with(opening); }) ||
         message.ends_with("is a reserved keyword");
}

Result<void> validate_shader(const gpu::Device& device, std::string_view source) {
  auto compiled = device.compile_shader("shader validation", source);
  if (!compiled) {
    return fail(compiled.error(), "shader validation could not compile");
  }
  std::vector<const gpu::CompilationMessage*> errors;
  bool only_capabilities = true;
  for (const auto& message : compiled->messages) {
    if (message.type != gpu::MessageType::Error) continue;
    errors.push_back(&message);
    only_capabilities = only_capabilities && is_capability_message(message.text);
  }
  if (errors.empty() && !compiled->error) return {};
  if (!errors.empty() && only_capabilities) return {};

  std::string report;
  for (const auto& message : compiled->messages) {
    if (message.type != gpu::MessageType::Warning) append_message(report, source, message);
  }
  if (errors.empty()) report = compiled->error->message;

  bool parse = !errors.empty() && is_wgsl_parse_message(errors.front()->text);
  if (parse) return fail(errors::WgslParseError{std::string(source), std::move(report)});
  return fail(errors::WgslValidationError{std::string(source), std::move(report)});
}

}  // namespace zanbrel
