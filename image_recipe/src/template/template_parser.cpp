// Statements: a recursive-descent parser over the lexer's segments. Nesting is bounded so that
// hostile text cannot exhaust the stack.
#include "image_recipe/src/template/template_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include "image_recipe/src/template/template_expression_parser.hpp"

namespace zanbrel::template_engine {
namespace {

// Owns the lexed segments and steps through them with seg_, while the TokenCursor base reads the
// tokens of the current tag. Each parse method finishes by moving seg_ past the tags it consumed.
// A closing keyword is left unconsumed for the caller that asked for it.
class Parser : TokenCursor {
 public:
  Parser(std::string_view name, std::vector<Segment> segments)
      : TokenCursor(name), name_(name), segments_(std::move(segments)) {}

  // tmpl_ points into the result before parsing starts, so macro, import and extends statements
  // can record straight into it instead of producing nodes.
  TemplateResult<std::shared_ptr<const ParsedTemplate>> run() {
    auto result = std::make_shared<ParsedTemplate>();
    result->name = std::string(name_);
    tmpl_ = result.get();
    tmpl_->body = ZB_TRY(parse_body(0, {}, SourcePos{}, ""));
    // Block pointers are taken only after the whole tree is built, because push_back may
    // reallocate a Body and move the nodes it holds.
    collect_blocks(tmpl_->body);
    return result;
  }

 private:
  // Parses nodes until a statement tag whose keyword is one of `enders`, which is left as the
  // current tag (segment index unchanged). With no enders, runs to the end of the text.
  TemplateResult<Body> parse_body(int depth, std::initializer_list<std::string_view> enders,
                                  SourcePos opened_at, std::string_view opener) {
    // depth counts enclosing statements. Past the limit, the error is reported at the tag that
    // opened the too-deep body.
    if (depth > kTemplateMaxNesting) {
      return error_at(opened_at,
                      fmt::format("statements nest deeper than {}", kTemplateMaxNesting));
    }
    Body body;
    while (seg_ < segments_.size()) {
      const Segment& segment = segments_[seg_];
      if (segment.kind == SegmentKind::Text) {
        Node node;
        node.kind = NodeKind::Text;
        node.pos = segment.pos;
        node.text = segment.text;
        body.push_back(std::move(node));
        ++seg_;
        continue;
      }
      // Points the token cursor at this tag's tokens.
      enter(segment.tokens);
      if (segment.kind == SegmentKind::Expression) {
        Node node;
        node.kind = NodeKind::Output;
        node.pos = segment.pos;
        node.expr = ZB_TRY(parse_expression(*this));
        ZB_TRY_VOID(expect_end());
        body.push_back(std::move(node));
        ++seg_;
        continue;
      }
      if (tok().kind != TokenKind::Name) return unexpected_token("a statement name");
      std::string keyword = tok().text;
      // The ender is left unconsumed, so the caller can still see which keyword stopped the body;
      // parse_if uses this to tell elif from else.
      if (std::find(enders.begin(), enders.end(), keyword) != enders.end()) return body;
      advance();
      ZB_TRY_VOID(parse_statement(keyword, segment.pos, depth, body));
    }
    // Running out of segments while enders are pending means the opener was never closed. The last
    // ender is the one named, so an unclosed if asks for endif.
    if (enders.size() > 0) {
      return error_at(opened_at, fmt::format("\"{}\" is never closed with \"{{% {} %}}\"", opener,
                                             *std::prev(enders.end())));
    }
    return body;
  }

  TemplateResult<void> parse_statement(const std::string& keyword, SourcePos pos, int depth,
                                       Body& body) {
    if (keyword == "if") return parse_if(pos, depth, body);
    if (keyword == "for") return parse_for(pos, depth, body);
    if (keyword == "set") return parse_set(pos, body);
    if (keyword == "block") return parse_block(pos, depth, body);
    // These three are legal only at depth 0. Macro bodies are parsed at depth 1, so a macro cannot
    // hold another macro either.
    if (depth > 0 && (keyword == "macro" || keyword == "import" || keyword == "extends")) {
      return error_at(pos, fmt::format("\"{}\" is only allowed at the top level", keyword));
    }
    if (keyword == "macro") return parse_macro(pos);
    if (keyword == "import") return parse_import(pos);
    if (keyword == "extends") return parse_extends(pos);
    return error_at(pos, fmt::format("unexpected statement \"{}\"", keyword));
  }

  // Consumes the closing tag the current segment holds: its keyword, an optional repeated
  // name, and the tag's end.
  TemplateResult<void> close_tag(std::string_view name) {
    // Skips the closing keyword. A following name is accepted only when the opener has one to
    // repeat, and it must match, so {% endblock main %} closes only the block named main.
    advance();
    if (tok().kind == TokenKind::Name && !name.empty()) {
      if (tok().text != name) {
        return error_at(tok().pos,
                        fmt::format("closing tag names \"{}\", expected \"{}\"", tok().text, name));
      }
      advance();
    }
    ZB_TRY_VOID(expect_end());
    ++seg_;
    return {};
  }

  // Each pass parses one branch body and then reads the keyword that ended it. Elif brings a new
  // condition, else brings a null one that marks the unconditional branch, and endif stops the
  // loop. After else, only endif ends the body, so a later elif or else is reported as an
  // unexpected statement.
  TemplateResult<void> parse_if(SourcePos pos, int depth, Body& body) {
    Node node;
    node.kind = NodeKind::If;
    node.pos = pos;
    ExprPtr condition = ZB_TRY(parse_expression(*this));
    ZB_TRY_VOID(expect_end());
    ++seg_;
    while (true) {
      IfBranch branch;
      branch.condition = std::move(condition);
      bool is_else = branch.condition == nullptr;
      branch.body = is_else ? ZB_TRY(parse_body(depth + 1, {"endif"}, pos, "if"))
                            : ZB_TRY(parse_body(depth + 1, {"elif", "else", "endif"}, pos, "if"));
      node.branches.push_back(std::move(branch));
      std::string keyword = tok().text;
      advance();
      if (keyword == "endif") break;
      condition = keyword == "elif" ? ZB_TRY(parse_expression(*this)) : nullptr;
      ZB_TRY_VOID(expect_end());
      ++seg_;
    }
    // Finishes the endif tag, whose keyword the loop has already skipped.
    ZB_TRY_VOID(expect_end());
    ++seg_;
    body.push_back(std::move(node));
    return {};
  }

  // Reads {% for name in expr %}, then the body up to endfor, which takes no repeated name.
  TemplateResult<void> parse_for(SourcePos pos, int depth, Body& body) {
    Node node;
    node.kind = NodeKind::For;
    node.pos = pos;
    node.name = ZB_TRY(expect_name("a loop variable name"));
    if (!at_name("in")) return unexpected_token("'in'");
    advance();
    node.expr = ZB_TRY(parse_expression(*this));
    ZB_TRY_VOID(expect_end());
    ++seg_;
    node.body = ZB_TRY(parse_body(depth + 1, {"endfor"}, pos, "for"));
    ZB_TRY_VOID(close_tag(""));
    body.push_back(std::move(node));
    return {};
  }

  TemplateResult<void> parse_set(SourcePos pos, Body& body) {
    Node node;
    node.kind = NodeKind::Set;
    node.pos = pos;
    node.name = ZB_TRY(expect_name("a variable name"));
    ZB_TRY_VOID(expect_symbol("="));
    node.expr = ZB_TRY(parse_expression(*this));
    ZB_TRY_VOID(expect_end());
    ++seg_;
    body.push_back(std::move(node));
    return {};
  }

  // Block names are unique across the whole template, nested ones included, because blocks are
  // later found by name alone. The duplicate check runs before ++seg_, so the error points at the
  // second definition.
  TemplateResult<void> parse_block(SourcePos pos, int depth, Body& body) {
    if (in_macro_) return error_at(pos, "a block cannot be defined inside a macro");
    Node node;
    node.kind = NodeKind::Block;
    node.pos = pos;
    node.name = ZB_TRY(expect_name("a block name"));
    ZB_TRY_VOID(expect_end());
    if (!block_names_.insert(node.name).second) {
      return error_at(pos, fmt::format("block \"{}\" is defined twice", node.name));
    }
    ++seg_;
    node.body = ZB_TRY(parse_body(depth + 1, {"endblock"}, pos, "block"));
    ZB_TRY_VOID(close_tag(node.name));
    body.push_back(std::move(node));
    return {};
  }

  // Parameters are names with optional "= expr" defaults, separated by commas; both () and a
  // trailing comma, as in (a, b,), are accepted. The macro becomes an entry in tmpl_->macros
  // rather than a node, so it writes nothing where it is defined.
  TemplateResult<void> parse_macro(SourcePos pos) {
    MacroDef macro;
    macro.pos = pos;
    macro.name = ZB_TRY(expect_name("a macro name"));
    ZB_TRY_VOID(expect_symbol("("));
    while (!at_symbol(")")) {
      MacroParam param;
      SourcePos param_pos = tok().pos;
      param.name = ZB_TRY(expect_name("a parameter name"));
      for (const MacroParam& other : macro.params) {
        if (other.name == param.name) {
          return error_at(param_pos, fmt::format("parameter \"{}\" is listed twice", param.name));
        }
      }
      if (at_symbol("=")) {
        advance();
        param.default_value = ZB_TRY(parse_expression(*this));
      }
      macro.params.push_back(std::move(param));
      if (!at_symbol(",")) break;
      advance();
    }
    ZB_TRY_VOID(expect_symbol(")"));
    ZB_TRY_VOID(expect_end());
    if (tmpl_->macros.contains(macro.name)) {
      return error_at(pos, fmt::format("macro \"{}\" is defined twice", macro.name));
    }
    ++seg_;
    // While set, parse_block refuses any block inside this body.
    in_macro_ = true;
    macro.body = ZB_TRY(parse_body(1, {"endmacro"}, pos, "macro"));
    in_macro_ = false;
    ZB_TRY_VOID(close_tag(macro.name));
    std::string name = macro.name;
    tmpl_->macros.emplace(std::move(name), std::move(macro));
    return {};
  }

  TemplateResult<void> parse_import(SourcePos pos) {
    std::string target = ZB_TRY(expect_string("a template name in quotes"));
    if (!at_name("as")) return unexpected_token("'as'");
    advance();
    SourcePos prefix_pos = tok().pos;
    std::string prefix = ZB_TRY(expect_name("an import prefix"));
    ZB_TRY_VOID(expect_end());
    // "self" is reserved because the renderer treats that prefix as meaning the template's own
    // macros.
    if (prefix == "self" || tmpl_->imports.contains(prefix)) {
      return error_at(prefix_pos, fmt::format("import prefix \"{}\" is already in use", prefix));
    }
    tmpl_->import_pos[prefix] = pos;
    tmpl_->imports.emplace(std::move(prefix), std::move(target));
    ++seg_;
    return {};
  }

  TemplateResult<void> parse_extends(SourcePos pos) {
    std::string target = ZB_TRY(expect_string("a template name in quotes"));
    ZB_TRY_VOID(expect_end());
    if (tmpl_->parent) return error_at(pos, "a template can extend only one other template");
    tmpl_->parent = std::move(target);
    tmpl_->parent_pos = pos;
    ++seg_;
    return {};
  }

  // Maps each block name to its node wherever it sits, including inside for, if and other blocks.
  // Names are already unique, so no entry is overwritten.
  void collect_blocks(const Body& body) {
    for (const Node& node : body) {
      if (node.kind == NodeKind::Block) tmpl_->blocks[node.name] = &node;
      collect_blocks(node.body);
      for (const IfBranch& branch : node.branches) collect_blocks(branch.body);
    }
  }

  std::string_view name_;
  std::vector<Segment> segments_;
  size_t seg_ = 0;
  bool in_macro_ = false;
  std::set<std::string> block_names_;
  ParsedTemplate* tmpl_ = nullptr;
};

}  // namespace

TemplateResult<std::shared_ptr<const ParsedTemplate>> parse_template(std::string_view name,
                                                                     std::string_view source) {
  // A lexing error is returned here, before any parsing starts.
  std::vector<Segment> segments = ZB_TRY(lex_template(name, source));
  return Parser(name, std::move(segments)).run();
}

}  // namespace zanbrel::template_engine
