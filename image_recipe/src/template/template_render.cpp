// The renderer: walks statements, evaluates expressions, resolves blocks along the "extends"
// chain and runs macros, counting its work against fixed limits.
#include "image_recipe/src/template/template_render.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "image_recipe/src/template/template_operators.hpp"

namespace zanbrel::template_engine {
namespace {

// Renders one template. run builds the extends chain, then renders the root's body into out_, with
// each block looking down the chain for an override. scopes_ stacks variable tables above the
// context, and current_ is the template whose imports and name apply. call_macro swaps all of this
// out while a macro renders. steps_ and call_depth_ bound the work across the whole render.
class Renderer {
 public:
  Renderer(const TemplateMap& templates, const TemplateContext& context)
      : templates_(templates), context_(&context) {}

  TemplateResult<std::string> run(const ParsedTemplate& leaf) {
    const ParsedTemplate* t = &leaf;
    chain_.push_back(t);
    while (t->parent) {
      // The chain's length is the only cycle check: a circular chain keeps adding templates until
      // it passes kTemplateMaxExtendsDepth. The error names the leaf at position 0:0, since no
      // single tag is at fault.
      if (chain_.size() > static_cast<size_t>(kTemplateMaxExtendsDepth)) {
        return fail_in(leaf, SourcePos{0, 0}, "\"extends\" chain is too long or circular");
      }
      const ParsedTemplate* parent = find(*t->parent);
      if (!parent)
        return fail_in(*t, t->parent_pos,
                       fmt::format("extends unknown template \"{}\"", *t->parent));
      chain_.push_back(t = parent);
    }
    // Rendering starts at the root of the chain, and the templates below it contribute only
    // through their blocks. The first scope holds variables set at the top level.
    current_ = chain_.back();
    scopes_.emplace_back();
    ZB_TRY_VOID(render_body(current_->body));
    return std::move(out_);
  }

 private:
  const ParsedTemplate* find(std::string_view name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : it->second.get();
  }

  static std::unexpected<TemplateError> fail_in(const ParsedTemplate& t, SourcePos pos,
                                                std::string message) {
    return std::unexpected(TemplateError{t.name, pos.line, pos.column, std::move(message)});
  }
  std::unexpected<TemplateError> fail(SourcePos pos, std::string message) const {
    return fail_in(*current_, pos, std::move(message));
  }

  // Each node and each macro call costs one step. The count is shared by everything rendered,
  // macros included, so long loops and deep recursion both stop at kTemplateMaxSteps.
  TemplateResult<void> count_step(SourcePos pos) {
    if (++steps_ > kTemplateMaxSteps) return fail(pos, "rendering takes too many steps");
    return {};
  }

  // Every write and every joined string is checked, so no value can outgrow the limit by
  // doubling between two checks.
  TemplateResult<void> check_size(SourcePos pos, size_t size) const {
    if (size > kTemplateMaxOutputBytes) return fail(pos, "output is too large");
    return {};
  }
  TemplateResult<void> append(SourcePos pos, std::string_view text) {
    // Checked before appending, so out_ never passes the limit. Inside a macro, out_ holds only
    // that macro's text, which is bounded the same way.
    ZB_TRY_VOID(check_size(pos, out_.size() + text.size()));
    out_ += text;
    return {};
  }

  // ---- statements ----

  TemplateResult<void> render_body(const Body& body) {
    for (const Node& node : body) ZB_TRY_VOID(render_node(node));
    return {};
  }

  TemplateResult<void> render_node(const Node& node) {
    ZB_TRY_VOID(count_step(node.pos));
    switch (node.kind) {
      case NodeKind::Text:
        return append(node.pos, node.text);
      case NodeKind::Output: {
        TemplateValue value = ZB_TRY(eval(*node.expr));
        auto text = value_to_text(value);
        if (!text) return fail(node.expr->pos, text.error());
        return append(node.expr->pos, *text);
      }
      case NodeKind::If:
        for (const IfBranch& branch : node.branches) {
          // Branches are tried in order and only the first taken one renders. The else branch has
          // no condition, so it is always taken when reached.
          bool taken = branch.condition == nullptr || ZB_TRY(eval(*branch.condition)).truthy();
          if (taken) return render_body(branch.body);
        }
        return {};
      case NodeKind::For:
        return render_for(node);
      case NodeKind::Set: {
        TemplateValue value = ZB_TRY(eval(*node.expr));
        // Writes into the innermost scope, so a set inside a for loop is gone once that
        // iteration's scope is popped.
        scopes_.back()[node.name] = std::move(value);
        return {};
      }
      case NodeKind::Block:
        return render_block(node);
    }
    return fail(node.pos, "internal: unknown statement");
  }

  // The loop variable, "loop" and anything set inside live in a scope of their own.
  TemplateResult<void> render_for(const Node& node) {
    TemplateValue list_value = ZB_TRY(eval(*node.expr));
    const TemplateList* list = list_value.as_list();
    if (!list)
      return fail(node.expr->pos, fmt::format("cannot loop over a {}", list_value.kind_name()));
    // Each iteration gets a fresh scope, so a value set in one pass is not seen in the next. For a
    // list of 3, loop.index runs 1 to 3, index0 runs 0 to 2, and last is true only when i is 2.
    for (size_t i = 0; i < list->size(); ++i) {
      TemplateObject loop;
      loop["index0"] = TemplateValue(static_cast<int64_t>(i));
      loop["index"] = TemplateValue(static_cast<int64_t>(i + 1));
      loop["first"] = TemplateValue(i == 0);
      loop["last"] = TemplateValue(i + 1 == list->size());
      loop["length"] = TemplateValue(static_cast<int64_t>(list->size()));
      TemplateObject scope;
      scope["loop"] = TemplateValue(std::move(loop));
      scope[node.name] = (*list)[i];
      scopes_.push_back(std::move(scope));
      auto rendered = render_body(node.body);
      // The scope is popped before the result is checked, so an error still leaves scopes_ as it
      // was.
      scopes_.pop_back();
      ZB_TRY_VOID(rendered);
    }
    return {};
  }

  // The most derived template that defines the block supplies its body, which then renders
  // with that template's imports and name.
  TemplateResult<void> render_block(const Node& node) {
    // chain_ runs leaf first, so the most derived definition wins. current_ switches only while
    // that body renders, so macro calls and errors inside it use the defining template's imports
    // and name.
    for (const ParsedTemplate* t : chain_) {
      auto it = t->blocks.find(node.name);
      if (it == t->blocks.end()) continue;
      const ParsedTemplate* saved = current_;
      current_ = t;
      auto rendered = render_body(it->second->body);
      current_ = saved;
      return rendered;
    }
    return render_body(node.body);
  }

  // ---- expressions ----

  const TemplateValue* lookup(std::string_view name) const {
    // Searches the innermost scope first, so a loop variable hides a context value of the same
    // name. context_ is null inside macros, so they see only their own scopes.
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      auto it = scope->find(name);
      if (it != scope->end()) return &it->second;
    }
    return context_ ? context_->find(name) : nullptr;
  }

  // A variable or a chain of member reads, without copying the containers on the way.
  TemplateResult<const TemplateValue*> resolve(const Expr& expr) {
    // A chain a.b.c resolves a first, then each member in turn, and fails at the first link that
    // is not an object or lacks the name.
    if (expr.kind == ExprKind::Variable) {
      const TemplateValue* value = lookup(expr.name);
      if (!value) return fail(expr.pos, fmt::format("undefined variable \"{}\"", expr.name));
      return value;
    }
    const TemplateValue* owner = ZB_TRY(resolve(*expr.lhs));
    const TemplateObject* object = owner->as_object();
    if (!object) {
      return fail(expr.pos,
                  fmt::format("cannot read member \"{}\" of a {}", expr.name, owner->kind_name()));
    }
    auto it = object->find(expr.name);
    if (it == object->end())
      return fail(expr.pos, fmt::format("object has no member \"{}\"", expr.name));
    return &it->second;
  }

  // True for a variable and for member reads stacked on one. False once any owner in the chain is
  // computed, such as a macro call.
  static bool is_path(const Expr& expr) {
    if (expr.kind == ExprKind::Variable) return true;
    return expr.kind == ExprKind::Member && is_path(*expr.lhs);
  }

  TemplateResult<TemplateValue> eval(const Expr& expr) {
    switch (expr.kind) {
      case ExprKind::Literal:
        return expr.literal;
      case ExprKind::Variable:
        return *ZB_TRY(resolve(expr));
      case ExprKind::Member: {
        if (is_path(expr)) return *ZB_TRY(resolve(expr));
        // The owner is a computed value (a macro's text, a parenthesised expression): it is
        // never an object, so reading a member of it is always a type error.
        TemplateValue owner = ZB_TRY(eval(*expr.lhs));
        return fail(expr.pos,
                    fmt::format("cannot read member \"{}\" of a {}", expr.name, owner.kind_name()));
      }
      case ExprKind::Not:
        return TemplateValue(!ZB_TRY(eval(*expr.lhs)).truthy());
      case ExprKind::Negate:
        // checked turns an operator's plain message into a TemplateError at this expression's
        // position.
        return checked(expr.pos, apply_negate(ZB_TRY(eval(*expr.lhs))));
      case ExprKind::Filter:
        return checked(expr.pos, apply_filter(expr.name, ZB_TRY(eval(*expr.lhs))));
      case ExprKind::Binary:
        return eval_binary(expr);
      case ExprKind::MacroCall:
        return call_macro(expr);
    }
    return fail(expr.pos, "internal: unknown expression");
  }

  TemplateResult<TemplateValue> checked(SourcePos pos, ValueOrMessage result) const {
    if (!result) return fail(pos, std::move(result).error());
    return std::move(*result);
  }

  TemplateResult<TemplateValue> eval_binary(const Expr& expr) {
    bool left = false;
    // and and or evaluate the right side only when needed and always return a boolean, never an
    // operand. For or, a truthy left returns true at once; for and, a falsy left returns false at
    // once.
    if (expr.op == BinaryOp::And || expr.op == BinaryOp::Or) {
      left = ZB_TRY(eval(*expr.lhs)).truthy();
      if (left == (expr.op == BinaryOp::Or)) return TemplateValue(left);
      return TemplateValue(ZB_TRY(eval(*expr.rhs)).truthy());
    }
    TemplateValue a = ZB_TRY(eval(*expr.lhs));
    TemplateValue b = ZB_TRY(eval(*expr.rhs));
    TemplateValue result = ZB_TRY(checked(expr.pos, apply_binary(expr.op, a, b)));
    // Strings from ~ are checked here, not only when written, since a string can grow through many
    // joins before it reaches the output.
    if (const std::string* text = result.as_string())
      ZB_TRY_VOID(check_size(expr.pos, text->size()));
    return result;
  }

  // A macro sees only its arguments (and its parameters' defaults), never the caller's
  // variables, and renders with its own template's imports.
  TemplateResult<TemplateValue> call_macro(const Expr& call) {
    ZB_TRY_VOID(count_step(call.pos));
    // With prefix self the macro is looked up in current_; otherwise in the template that
    // current_'s import of that prefix names. Because current_ follows blocks and nested calls,
    // the imports used belong to the template whose code is running.
    const ParsedTemplate* owner = current_;
    if (call.prefix != "self") {
      auto import = current_->imports.find(call.prefix);
      if (import == current_->imports.end()) {
        return fail(call.pos, fmt::format("no import is named \"{}\"", call.prefix));
      }
      owner = find(import->second);
      if (!owner)
        return fail(call.pos,
                    fmt::format("imported template \"{}\" does not exist", import->second));
    }
    auto macro_it = owner->macros.find(call.name);
    if (macro_it == owner->macros.end()) {
      return fail(call.pos,
                  fmt::format("template \"{}\" has no macro \"{}\"", owner->name, call.name));
    }
    const MacroDef& macro = macro_it->second;
    // call_depth_ counts macros currently rendering, so recursion stops after
    // kTemplateMaxCallDepth nested calls.
    if (call_depth_ >= kTemplateMaxCallDepth) {
      return fail(call.pos, fmt::format("macro calls nest deeper than {}", kTemplateMaxCallDepth));
    }
    TemplateObject arguments;
    // Arguments are evaluated in the caller's scopes, before the swap below. Naming an unknown
    // parameter fails, and a repeated name keeps its last value.
    for (const MacroArg& arg : call.args) {
      bool known = std::any_of(macro.params.begin(), macro.params.end(),
                               [&](const MacroParam& p) { return p.name == arg.name; });
      if (!known) {
        return fail(call.pos,
                    fmt::format("macro \"{}\" has no parameter \"{}\"", macro.name, arg.name));
      }
      arguments[arg.name] = ZB_TRY(eval(*arg.value));
    }
    // Only parameters without a default are required here. Missing ones that have defaults are
    // filled by render_macro, inside the macro's own scope.
    for (const MacroParam& param : macro.params) {
      if (!param.default_value && !arguments.contains(param.name)) {
        return fail(call.pos,
                    fmt::format("macro \"{}\" needs argument \"{}\"", macro.name, param.name));
      }
    }
    // The macro renders into an empty out_ with only its arguments visible, and its output becomes
    // the call's string value. The caller's state is restored before the result is checked, so it
    // comes back unchanged even when the macro fails.
    Frame saved{std::move(scopes_), context_, current_, std::move(out_)};
    scopes_.assign(1, std::move(arguments));
    context_ = nullptr;
    current_ = owner;
    out_.clear();
    ++call_depth_;
    auto rendered = render_macro(macro);
    --call_depth_;
    std::string text = std::move(out_);
    scopes_ = std::move(saved.scopes);
    context_ = saved.context;
    current_ = saved.current;
    out_ = std::move(saved.out);
    ZB_TRY_VOID(rendered);
    return TemplateValue(std::move(text));
  }

  // Fills in the defaults of the parameters the call left out (required ones were checked).
  TemplateResult<void> render_macro(const MacroDef& macro) {
    // Defaults are evaluated in parameter order inside the macro's scope, so a default can read
    // the call's arguments and the defaults already filled for earlier parameters. default_value
    // is non-null here, because call_macro rejected any missing parameter that lacks one.
    for (const MacroParam& param : macro.params) {
      if (scopes_.back().contains(param.name)) continue;
      TemplateValue value = ZB_TRY(eval(*param.default_value));
      scopes_.back()[param.name] = std::move(value);
    }
    return render_body(macro.body);
  }

  // The caller's state, held while a macro renders.
  struct Frame {
    std::vector<TemplateObject> scopes;
    const TemplateContext* context;
    const ParsedTemplate* current;
    std::string out;
  };

  const TemplateMap& templates_;
  const TemplateContext* context_;            // null inside macros
  std::vector<const ParsedTemplate*> chain_;  // the rendered template first, its root last
  const ParsedTemplate* current_ = nullptr;
  std::vector<TemplateObject> scopes_;
  std::string out_;
  // Counts work for the whole render, including every macro, and is never reset.
  size_t steps_ = 0;
  int call_depth_ = 0;
};

}  // namespace

TemplateResult<std::string> render_template(const TemplateMap& templates,
                                            const ParsedTemplate& leaf,
                                            const TemplateContext& context) {
  // A fresh Renderer is built for each call, so step counts, scopes and output never carry over
  // from one render to the next.
  return Renderer(templates, context).run(leaf);
}

}  // namespace zanbrel::template_engine
