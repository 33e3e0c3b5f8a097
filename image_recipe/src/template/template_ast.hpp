// The parsed form of one template: expressions, statements, macros, blocks and references to
// other templates.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/src/template/template_lexer.hpp"
#include "image_recipe/src/template/template_value.hpp"

namespace zanbrel::template_engine {

enum class ExprKind { Literal, Variable, Member, Not, Negate, Binary, Filter, MacroCall };

enum class BinaryOp { Or, And, Eq, Ne, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div, Mod };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct MacroArg {
  std::string name;
  ExprPtr value;
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  SourcePos pos;
  TemplateValue literal;        // Literal
  std::string name;             // Variable, Member (the member), Filter, MacroCall (the macro)
  std::string prefix;           // MacroCall: the import prefix, or "self"
  BinaryOp op = BinaryOp::Add;  // Binary
  ExprPtr lhs;                  // Member, Not, Negate, Filter: the operand; Binary: the left side
  ExprPtr rhs;                  // Binary: the right side
  std::vector<MacroArg> args;   // MacroCall
  int height = 1;               // longest path to a leaf, which bounds evaluation's recursion
};

enum class NodeKind { Text, Output, If, For, Set, Block };

struct Node;
using Body = std::vector<Node>;

struct IfBranch {
  ExprPtr condition;  // null for the final else
  Body body;
};

struct Node {
  NodeKind kind = NodeKind::Text;
  SourcePos pos;
  std::string text;                // Text
  ExprPtr expr;                    // Output, For (the list), Set (the value)
  std::string name;                // For (the loop variable), Set (the target), Block
  std::vector<IfBranch> branches;  // If
  Body body;                       // For, Block
};

struct MacroParam {
  std::string name;
  ExprPtr default_value;  // may be null: the argument is then required
};

struct MacroDef {
  std::string name;
  SourcePos pos;
  std::vector<MacroParam> params;
  Body body;
};

struct ParsedTemplate {
  std::string name;
  Body body;
  std::optional<std::string> parent;  // from "extends"
  SourcePos parent_pos;
  std::map<std::string, std::string, std::less<>> imports;  // prefix -> template name
  std::map<std::string, SourcePos, std::less<>> import_pos;
  std::map<std::string, MacroDef, std::less<>> macros;
  // Every block of the template, nested ones included; points into `body`.
  std::map<std::string, const Node*, std::less<>> blocks;
};

}  // namespace zanbrel::template_engine
