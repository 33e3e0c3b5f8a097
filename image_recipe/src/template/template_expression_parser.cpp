// Expressions inside tags, by recursive descent, lowest precedence first: or, and, not,
// comparisons, "~", "+ -", "* / %", unary minus, then member reads and filters. Both the parser's
// recursion and the height of the built tree are bounded.
#include "image_recipe/src/template/template_expression_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "image_recipe/src/template/template_parser.hpp"

namespace zanbrel::template_engine {
namespace {

// The only filter names parse_postfix accepts; any other is rejected at the "|" that introduces
// it, before evaluation.
constexpr std::string_view kFilters[] = {"capitalize"};

class ExpressionParser {
 public:
  // Reads and advances the caller's cursor; the caller continues from the first token the
  // expression did not use.
  explicit ExpressionParser(TokenCursor& in) : in_(in) {}

  // Entered for the whole expression and again for each parenthesised group and macro argument, so
  // "((x))" raises expr_depth_ to 3 even though parentheses add no node.
  TemplateResult<ExprPtr> parse_expr() {
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(in_.tok().pos));
    return parse_or();
  }

 private:
  // Undoes its increment on every return, including the early error returns of ZB_TRY, so a failed
  // branch leaves the count unchanged.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  };

  // Bounds the C++ recursion: expr_depth_ counts open parse_expr calls plus the "not" and
  // unary-minus chains, which recurse without passing through parse_expr.
  TemplateResult<void> check_depth(SourcePos pos) const {
    if (expr_depth_ > kTemplateMaxNesting) {
      return in_.error_at(pos, fmt::format("expression nests deeper than {}", kTemplateMaxNesting));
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
    // Macro arguments count as children, so a call is one above its deepest argument.
    for (const MacroArg& arg : expr->args) below = std::max(below, arg.value->height);
    expr->height = below + 1;
    // Example: "1 + 1 + 1" builds Add(Add(1, 1), 1); the inner node has height 2 and the outer 3,
    // so a chain of kTemplateMaxNesting additions fails here though it never recursed.
    if (expr->height > kTemplateMaxNesting) {
      return in_.error_at(expr->pos,
                          fmt::format("expression nests deeper than {}", kTemplateMaxNesting));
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

  // "not" binds looser than comparisons, so "not a == b" is Not(Eq(a, b)); each extra "not"
  // recurses, hence the depth check.
  TemplateResult<ExprPtr> parse_not() {
    if (!in_.at_name("not")) return parse_compare();
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(in_.tok().pos));
    ExprPtr expr = make(ExprKind::Not, in_.tok().pos);
    in_.advance();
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
  // Table order does not matter here: the lexer already emits "<=" and ">=" as single tokens.
  static constexpr OpSpelling kCompare[] = {{"==", BinaryOp::Eq}, {"!=", BinaryOp::Ne},
                                            {"<=", BinaryOp::Le}, {">=", BinaryOp::Ge},
                                            {"<", BinaryOp::Lt},  {">", BinaryOp::Gt}};
  static constexpr OpSpelling kConcat[] = {{"~", BinaryOp::Concat}};
  static constexpr OpSpelling kAdd[] = {{"+", BinaryOp::Add}, {"-", BinaryOp::Sub}};
  static constexpr OpSpelling kMul[] = {
      {"*", BinaryOp::Mul}, {"/", BinaryOp::Div}, {"%", BinaryOp::Mod}};

  // Compares the whole token text, so "<=" matches Le and never Lt. Name tokens are allowed
  // because "or" and "and" are words. Returns a pointer into the static table, or null to end the
  // level.
  const OpSpelling* match(std::span<const OpSpelling> ops) const {
    if (in_.tok().kind != TokenKind::Symbol && in_.tok().kind != TokenKind::Name) return nullptr;
    for (const OpSpelling& spelling : ops) {
      if (in_.tok().text == spelling.symbol) return &spelling;
    }
    return nullptr;
  }

  TemplateResult<ExprPtr> parse_or() { return parse_level(kOr, &ExpressionParser::parse_and); }
  TemplateResult<ExprPtr> parse_and() { return parse_level(kAnd, &ExpressionParser::parse_not); }
  TemplateResult<ExprPtr> parse_compare() {
    return parse_level(kCompare, &ExpressionParser::parse_concat);
  }
  TemplateResult<ExprPtr> parse_concat() {
    return parse_level(kConcat, &ExpressionParser::parse_add);
  }
  TemplateResult<ExprPtr> parse_add() { return parse_level(kAdd, &ExpressionParser::parse_mul); }
  TemplateResult<ExprPtr> parse_mul() { return parse_level(kMul, &ExpressionParser::parse_unary); }

  // Loops rather than recursing per operator, so chains are left-associative: "a - b - c" becomes
  // Sub(Sub(a, b), c).
  TemplateResult<ExprPtr> parse_level(std::span<const OpSpelling> ops,
                                      TemplateResult<ExprPtr> (ExpressionParser::*next)()) {
    ExprPtr lhs = ZB_TRY((this->*next)());
    while (const OpSpelling* spelling = match(ops)) {
      SourcePos pos = in_.tok().pos;
      in_.advance();
      ExprPtr rhs = ZB_TRY((this->*next)());
      lhs = ZB_TRY(make_binary(spelling->op, pos, std::move(lhs), std::move(rhs)));
    }
    return lhs;
  }

  // Minus binds tighter than "*" but looser than member reads and filters: "-a.b" is
  // Negate(Member(a, b)), and "- - x" recurses once per sign.
  TemplateResult<ExprPtr> parse_unary() {
    if (!in_.at_symbol("-")) return parse_postfix();
    DepthGuard guard(expr_depth_);
    ZB_TRY_VOID(check_depth(in_.tok().pos));
    ExprPtr expr = make(ExprKind::Negate, in_.tok().pos);
    in_.advance();
    expr->lhs = ZB_TRY(parse_unary());
    return finish(std::move(expr));
  }

  // Applies "." and "|" left to right: "a.b | capitalize" becomes Filter(Member(a)); each wrap
  // goes through finish, so long dotted chains are height-checked too.
  TemplateResult<ExprPtr> parse_postfix() {
    ExprPtr expr = ZB_TRY(parse_primary());
    while (in_.at_symbol(".") || in_.at_symbol("|")) {
      bool member = in_.at_symbol(".");
      SourcePos pos = in_.tok().pos;
      in_.advance();
      std::string name = ZB_TRY(in_.expect_name(member ? "a member name" : "a filter name"));
      if (!member &&
          std::find(std::begin(kFilters), std::end(kFilters), name) == std::end(kFilters)) {
        return in_.error_at(pos, fmt::format("unknown filter \"{}\"", name));
      }
      ExprPtr outer = make(member ? ExprKind::Member : ExprKind::Filter, pos);
      outer->name = std::move(name);
      outer->lhs = std::move(expr);
      expr = ZB_TRY(finish(std::move(outer)));
    }
    return expr;
  }

  // Literals take their value from the token the lexer already converted; a parenthesised
  // expression returns its inner node, adding no height.
  TemplateResult<ExprPtr> parse_primary() {
    const Token& t = in_.tok();
    SourcePos pos = t.pos;
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Float || t.kind == TokenKind::String) {
      ExprPtr expr = make(ExprKind::Literal, pos);
      expr->literal = t.kind == TokenKind::Integer ? TemplateValue(t.integer)
                      : t.kind == TokenKind::Float ? TemplateValue(t.number)
                                                   : TemplateValue(t.text);
      in_.advance();
      return expr;
    }
    if (in_.at_symbol("(")) {
      in_.advance();
      ExprPtr inner = ZB_TRY(parse_expr());
      ZB_TRY_VOID(in_.expect_symbol(")"));
      return inner;
    }
    if (t.kind != TokenKind::Name) return in_.unexpected_token("a value");
    std::string name = t.text;
    in_.advance();
    // Only these four spellings are booleans; any other name becomes a variable or, before "::", a
    // macro prefix such as self.
    if (name == "true" || name == "True" || name == "false" || name == "False") {
      ExprPtr expr = make(ExprKind::Literal, pos);
      expr->literal = TemplateValue(name == "true" || name == "True");
      return expr;
    }
    if (in_.at_symbol("::")) return parse_macro_call(std::move(name), pos);
    ExprPtr expr = make(ExprKind::Variable, pos);
    expr->name = std::move(name);
    return expr;
  }

  // Arguments are named only, e.g. self::loader(name="x", is_array=true). "()" and a trailing
  // comma before ")" are both accepted, and a repeated name fails at its second use.
  TemplateResult<ExprPtr> parse_macro_call(std::string prefix, SourcePos pos) {
    in_.advance();
    ExprPtr call = make(ExprKind::MacroCall, pos);
    call->prefix = std::move(prefix);
    call->name = ZB_TRY(in_.expect_name("a macro name"));
    ZB_TRY_VOID(in_.expect_symbol("("));
    while (!in_.at_symbol(")")) {
      MacroArg arg;
      SourcePos arg_pos = in_.tok().pos;
      arg.name = ZB_TRY(in_.expect_name("a named argument (name=value)"));
      for (const MacroArg& other : call->args) {
        if (other.name == arg.name) {
          return in_.error_at(arg_pos, fmt::format("argument \"{}\" is given twice", arg.name));
        }
      }
      ZB_TRY_VOID(in_.expect_symbol("="));
      arg.value = ZB_TRY(parse_expr());
      call->args.push_back(std::move(arg));
      if (!in_.at_symbol(",")) break;
      in_.advance();
    }
    ZB_TRY_VOID(in_.expect_symbol(")"));
    return finish(std::move(call));
  }

  // Borrowed: the cursor must outlive the parser, and its position is what parse_expression leaves
  // behind.
  TokenCursor& in_;
  int expr_depth_ = 0;
};

}  // namespace

// A fresh parser per expression, so the depth count starts at zero each time.
TemplateResult<ExprPtr> parse_expression(TokenCursor& in) {
  return ExpressionParser(in).parse_expr();
}

}  // namespace zanbrel::template_engine
