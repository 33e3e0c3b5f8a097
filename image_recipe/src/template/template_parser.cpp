// Recursive-descent parser over the lexer's segments. Nesting is bounded so that hostile text
// cannot exhaust the stack.
#include "image_recipe/src/template/template_parser.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <span>

#include <fmt/format.h>

namespace zanbrel::template_engine {
namespace {

constexpr std::string_view kFilters[] = {"capitalize"};

class Parser {
 public:
  Parser(std::string_view name, std::vector<Segment> segments)
      : name_(name), segments_(std::move(segments)) {}

  TemplateResult<std::shared_ptr<const ParsedTemplate>> run() {
    auto result = std::make_shared<ParsedTemplate>();
    result->name = std::string(name_);
    tmpl_ = result.get();
    tmpl_->body = ZB_TRY(parse_body(0, {}, SourcePos{}, ""));
    collect_blocks(tmpl_->body);
    return result;
  }

 private:
  std::unexpected<TemplateError> error_at(SourcePos pos, std::string message) const {
    return std::unexpected(TemplateError{std::string(name_), pos.line, pos.column, std::move(message)});
  }

  // ---- statements ----

  const Token& tok() const { return (*tokens_)[tok_]; }
  bool at_symbol(std::string_view s) const { return tok().kind == TokenKind::Symbol && tok().text == s; }
  bool at_name(std::string_view s) const { return tok().kind == TokenKind::Name && tok().text == s; }
  void advance() {
    if (tok().kind != TokenKind::End) ++tok_;
  }

  std::unexpected<TemplateError> unexpected_token(std::string_view wanted) const {
    std::string found = tok().kind == TokenKind::End ? std::string("end of tag")
                        : tok().kind == TokenKind::String ? fmt::format("\"{}\"", tok().text)
                                                          : fmt::format("'{}'", tok().text);
    return error_at(tok().pos, fmt::format("expected {}, found {}", wanted, found));
  }

  TemplateResult<std::string> expect_name(std::string_view what) {
    if (tok().kind != TokenKind::Name) return unexpected_token(what);
    std::string text = tok().text;
    advance();
    return text;
  }
  TemplateResult<std::string> expect_string(std::string_view what) {
    if (tok().kind != TokenKind::String) return unexpected_token(what);
    std::string text = tok().text;
    advance();
    return text;
  }
  TemplateResult<void> expect_symbol(std::string_view s) {
    if (!at_symbol(s)) return unexpected_token(fmt::format("'{}'", s));
    advance();
    return {};
  }
  TemplateResult<void> expect_end() {
    if (tok().kind != TokenKind::End) return unexpected_token("end of tag");
    return {};
  }

  void enter_tag(const Segment& segment) {
    tokens_ = &segment.tokens;
    tok_ = 0;
  }

  // Parses nodes until a statement tag whose keyword is one of `enders`, which is left as the
  // current tag (segment index unchanged). With no enders, runs to the end of the text.
  TemplateResult<Body> parse_body(int depth, std::initializer_list<std::string_view> enders,
                                  SourcePos opened_at, std::string_view opener) {
    if (depth > kTemplateMaxNesting) {
      return error_at(opened_at, fmt::format("statements nest deeper than {}", kTemplateMaxNesting));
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
      enter_tag(segment);
      if (segment.kind == SegmentKind::Expression) {
        Node node;
        node.kind = NodeKind::Output;
        node.pos = segment.pos;
        node.expr = ZB_TRY(parse_expr());
        ZB_TRY_VOID(expect_end());
        body.push_back(std::move(node));
        ++seg_;
        continue;
      }
      if (tok().kind != TokenKind::Name) return unexpected_token("a statement name");
      std::string keyword = tok().text;
      if (std::find(enders.begin(), enders.end(), keyword) != enders.end()) return body;
      advance();
      ZB_TRY_VOID(parse_statement(keyword, segment.pos, depth, body));
    }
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
    advance();
    if (tok().kind == TokenKind::Name && !name.empty()) {
      if (tok().text != name) {
        return error_at(tok().pos, fmt::format("closing tag names \"{}\", expected \"{}\"", tok().text, name));
      }
      advance();
    }
    ZB_TRY_VOID(expect_end());
    ++seg_;
    return {};
  }

  TemplateResult<void> parse_if(SourcePos pos, int depth, Body& body) {
    Node node;
    node.kind = NodeKind::If;
    node.pos = pos;
    ExprPtr condition = ZB_TRY(parse_expr());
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
      condition = keyword == "elif" ? ZB_TRY(parse_expr()) : nullptr;
      ZB_TRY_VOID(expect_end());
      ++seg_;
    }
    ZB_TRY_VOID(expect_end());
    ++seg_;
    body.push_back(std::move(node));
    return {};
  }

  TemplateResult<void> parse_for(SourcePos pos, int depth, Body& body) {
    Node node;
    node.kind = NodeKind::For;
    node.pos = pos;
    node.name = ZB_TRY(expect_name("a loop variable name"));
    if (!at_name("in")) return unexpected_token("'in'");
    advance();
    node.expr = ZB_TRY(parse_expr());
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
    node.expr = ZB_TRY(parse_expr());
    ZB_TRY_VOID(expect_end());
    ++seg_;
    body.push_back(std::move(node));
    return {};
  }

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
        param.default_value = ZB_TRY(parse_expr());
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

  void collect_blocks(const Body& body) {
    for (const Node& node : body) {
      if (node.kind == NodeKind::Block) tmpl_->blocks[node.name] = &node;
      collect_blocks(node.body);
      for (const IfBranch& branch : node.branches) collect_blocks(branch.body);
    }
  }

  // ---- expressions, lowest precedence first ----

  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  };

  TemplateResult<void> check_depth(SourcePos pos) const {
    if (expr_depth_ > kTemplateMaxNesting) {
      return error_at(pos, fmt::format("expression nests deeper than {}", kTemplateMaxNesting));
    }
    return {};
  }

  static ExprPtr make(ExprKind kind, SourcePos pos) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->pos = pos;
    return expr;
  }

  // Sets the height of a composite expression from its parts. Long operator chains such as
  // "1 + 1 + ... + 1" are built without recursion, so their height is checked here.
  TemplateResult<ExprPtr> finish(ExprPtr expr) const {
    int below = 0;
    if (expr->lhs) below = std::max(below, expr->lhs->height);
    if (expr->rhs) below = std::max(below, expr->rhs->height);
    for (const MacroArg& arg : expr->args) below = std::max(below, arg.value->height);
    expr->height = below + 1;
    if (expr->height > kTemplateMaxNesting) {
      return error_at(expr->pos, fmt::format("expression nests deeper than {}", kTemplateMaxNesting));
    }
    return expr;
  }

  TemplateResult<ExprPtr> make_binary(BinaryOp op, SourcePos pos, ExprPtr lhs, ExprPtr rhs) const {
    ExprPtr expr = make(ExprKind::Binary, pos);
    expr->op = op;
    expr->lhs = std::move(lhs);
    expr->rhs = std::move(rhs);
    return finish(std::move(expr));
  }

  TemplateResult<ExprPtr> parse_expr() {
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(tok().pos));
    return parse_or();
  }

  TemplateResult<ExprPtr> parse_not() {
    if (!at_name("not")) return parse_compare();
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(tok().pos));
    ExprPtr expr = make(ExprKind::Not, tok().pos);
    advance();
    expr->lhs = ZB_TRY(parse_not());
    return finish(std::move(expr));
  }

  // Binary levels: each is a list of (spelling, operator) pairs; "not" sits between "and" and
  // the comparisons.
  struct OpSpelling {
    std::string_view symbol;
    BinaryOp op;
  };
  static constexpr OpSpelling kOr[] = {{"or", BinaryOp::Or}};
  static constexpr OpSpelling kAnd[] = {{"and", BinaryOp::And}};
  static constexpr OpSpelling kCompare[] = {{"==", BinaryOp::Eq}, {"!=", BinaryOp::Ne},
                                            {"<=", BinaryOp::Le}, {">=", BinaryOp::Ge},
                                            {"<", BinaryOp::Lt},  {">", BinaryOp::Gt}};
  static constexpr OpSpelling kConcat[] = {{"~", BinaryOp::Concat}};
  static constexpr OpSpelling kAdd[] = {{"+", BinaryOp::Add}, {"-", BinaryOp::Sub}};
  static constexpr OpSpelling kMul[] = {{"*", BinaryOp::Mul}, {"/", BinaryOp::Div}, {"%", BinaryOp::Mod}};

  const OpSpelling* match(std::span<const OpSpelling> ops) const {
    if (tok().kind != TokenKind::Symbol && tok().kind != TokenKind::Name) return nullptr;
    for (const OpSpelling& spelling : ops) {
      if (tok().text == spelling.symbol) return &spelling;
    }
    return nullptr;
  }

  TemplateResult<ExprPtr> parse_or() { return parse_level(kOr, &Parser::parse_and); }
  TemplateResult<ExprPtr> parse_and() { return parse_level(kAnd, &Parser::parse_not); }
  TemplateResult<ExprPtr> parse_compare() { return parse_level(kCompare, &Parser::parse_concat); }
  TemplateResult<ExprPtr> parse_concat() { return parse_level(kConcat, &Parser::parse_add); }
  TemplateResult<ExprPtr> parse_add() { return parse_level(kAdd, &Parser::parse_mul); }
  TemplateResult<ExprPtr> parse_mul() { return parse_level(kMul, &Parser::parse_unary); }

  TemplateResult<ExprPtr> parse_level(std::span<const OpSpelling> ops,
                                      TemplateResult<ExprPtr> (Parser::*next)()) {
    ExprPtr lhs = ZB_TRY((this->*next)());
    while (const OpSpelling* spelling = match(ops)) {
      SourcePos pos = tok().pos;
      advance();
      ExprPtr rhs = ZB_TRY((this->*next)());
      lhs = ZB_TRY(make_binary(spelling->op, pos, std::move(lhs), std::move(rhs)));
    }
    return lhs;
  }

  TemplateResult<ExprPtr> parse_unary() {
    if (!at_symbol("-")) return parse_postfix();
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(tok().pos));
    ExprPtr expr = make(ExprKind::Negate, tok().pos);
    advance();
    expr->lhs = ZB_TRY(parse_unary());
    return finish(std::move(expr));
  }

  TemplateResult<ExprPtr> parse_postfix() {
    ExprPtr expr = ZB_TRY(parse_primary());
    while (at_symbol(".") || at_symbol("|")) {
      bool member = at_symbol(".");
      SourcePos pos = tok().pos;
      advance();
      std::string name = ZB_TRY(expect_name(member ? "a member name" : "a filter name"));
      if (!member && std::find(std::begin(kFilters), std::end(kFilters), name) == std::end(kFilters)) {
        return error_at(pos, fmt::format("unknown filter \"{}\"", name));
      }
      ExprPtr outer = make(member ? ExprKind::Member : ExprKind::Filter, pos);
      outer->name = std::move(name);
      outer->lhs = std::move(expr);
      expr = ZB_TRY(finish(std::move(outer)));
    }
    return expr;
  }

  TemplateResult<ExprPtr> parse_primary() {
    const Token& t = tok();
    SourcePos pos = t.pos;
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Float || t.kind == TokenKind::String) {
      ExprPtr expr = make(ExprKind::Literal, pos);
      expr->literal = t.kind == TokenKind::Integer ? TemplateValue(t.integer)
                      : t.kind == TokenKind::Float ? TemplateValue(t.number)
                                                   : TemplateValue(t.text);
      advance();
      return expr;
    }
    if (at_symbol("(")) {
      advance();
      ExprPtr inner = ZB_TRY(parse_expr());
      ZB_TRY_VOID(expect_symbol(")"));
      return inner;
    }
    if (t.kind != TokenKind::Name) return unexpected_token("a value");
    std::string name = t.text;
    advance();
    if (name == "true" || name == "True" || name == "false" || name == "False") {
      ExprPtr expr = make(ExprKind::Literal, pos);
      expr->literal = TemplateValue(name == "true" || name == "True");
      return expr;
    }
    if (at_symbol("::")) return parse_macro_call(std::move(name), pos);
    ExprPtr expr = make(ExprKind::Variable, pos);
    expr->name = std::move(name);
    return expr;
  }

  TemplateResult<ExprPtr> parse_macro_call(std::string prefix, SourcePos pos) {
    advance();
    ExprPtr call = make(ExprKind::MacroCall, pos);
    call->prefix = std::move(prefix);
    call->name = ZB_TRY(expect_name("a macro name"));
    ZB_TRY_VOID(expect_symbol("("));
    while (!at_symbol(")")) {
      MacroArg arg;
      SourcePos arg_pos = tok().pos;
      arg.name = ZB_TRY(expect_name("a named argument (name=value)"));
      for (const MacroArg& other : call->args) {
        if (other.name == arg.name) {
          return error_at(arg_pos, fmt::format("argument \"{}\" is given twice", arg.name));
        }
      }
      ZB_TRY_VOID(expect_symbol("="));
      arg.value = ZB_TRY(parse_expr());
      call->args.push_back(std::move(arg));
      if (!at_symbol(",")) break;
      advance();
    }
    ZB_TRY_VOID(expect_symbol(")"));
    return finish(std::move(call));
  }

  std::string_view name_;
  std::vector<Segment> segments_;
  size_t seg_ = 0;
  const std::vector<Token>* tokens_ = nullptr;
  size_t tok_ = 0;
  int expr_depth_ = 0;
  bool in_macro_ = false;
  std::set<std::string> block_names_;
  ParsedTemplate* tmpl_ = nullptr;
};

}  // namespace

TemplateResult<std::shared_ptr<const ParsedTemplate>> parse_template(std::string_view name,
                                                                     std::string_view source) {
  std::vector<Segment> segments = ZB_TRY(lex_template(name, source));
  return Parser(name, std::move(segments)).run();
}

}  // namespace zanbrel::template_engine
