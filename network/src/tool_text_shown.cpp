#include "network/src/tool_text_shown.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "kit/src/text_util.hpp"
#include "network/src/url.hpp"

namespace zanbrel::network {

namespace {

void mark(std::vector<bool>& hidden, PasswordPlace place) {
  std::fill(hidden.begin() + static_cast<ptrdiff_t>(place.begin),
            hidden.begin() + static_cast<ptrdiff_t>(place.end), true);
}

// Marks in `hidden` the passwords of `argument`, where the parser and the scan find them, and
// returns them.
std::vector<std::string> mark_argument_passwords(std::string_view argument,
                                                 std::vector<bool>& hidden) {
  std::vector<std::string> passwords;
  for (const PasswordPlace& place : scanned_url_passwords(argument, AuthorityEnd::ToolArgument)) {
    mark(hidden, place);
    passwords.emplace_back(argument.substr(place.begin, place.end - place.begin));
  }
  if (std::optional<ReadPassword> read = read_url_password(argument)) {
    mark(hidden, read->place);
    passwords.push_back(std::move(read->read));
  }
  return passwords;
}

std::vector<std::string> argument_passwords(std::span<const std::string> arguments) {
  std::vector<std::string> passwords;
  for (const std::string& argument : arguments) {
    std::vector<bool> ignored(argument.size(), false);
    for (std::string& password : mark_argument_passwords(argument, ignored))
      passwords.push_back(std::move(password));
  }
  return passwords;
}

}  // namespace

std::string tool_command_shown(std::string_view program, std::span<const std::string> arguments) {
  // Each argument's own passwords only: pieces of a password hidden in other arguments would hide
  // the ordinary words a password may be ("http" in "file,http,https"), and the command line
  // holds what the engine wrote, not what a tool made of it.
  std::string out;
  const auto append_shown = [&out](std::string_view argument) {
    std::vector<bool> hidden(argument.size(), false);
    mark_argument_passwords(argument, hidden);
    append_controls_escaped(out, with_hidden(argument, hidden));
  };
  append_shown(program);
  for (const std::string& argument : arguments) {
    out += ' ';
    append_shown(argument);
  }
  return out;
}

std::string tool_output_shown(std::string_view output, std::span<const std::string> arguments) {
  std::vector<bool> hidden(output.size(), false);
  for (const PasswordPlace& place : scanned_url_passwords(output, AuthorityEnd::ToolText))
    mark(hidden, place);
  mark_password_pieces(output, argument_passwords(arguments), hidden);
  return with_hidden(output, hidden);
}

}  // namespace zanbrel::network
