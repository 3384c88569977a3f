// The Rust grammar over the token model. Every node is a range of sibling
// trees of the parser's buffer, so printing a node back is copying that range.
// Every out-parameter may be null, for a caller that only needs the input
// checked and passed.
#pragma once

#include "syntax/cursor.h"

namespace vx {

enum class ExprKind : uint8_t {
  Path,        // `a`, `a::b::<T>`, `<T as Tr>::f`, `Self`
  Lit,
  Block,       // `{ .. }` or `'label: { .. }`
  Unsafe,      // `unsafe { .. }`
  Async,       // `async { .. }`, `async move { .. }`
  Const,       // `const { .. }`
  TryBlock,
  If,
  Match,
  Loop,
  While,
  For,
  Group,       // an invisible group holding an expression
  Paren,
  Tuple,
  Array,
  Struct,
  Call,
  MethodCall,
  Field,
  Index,
  Unary,
  Ref,
  Binary,
  Assign,
  Range,
  Cast,
  Try,         // `e?`
  Await,
  Closure,
  Break,
  Continue,
  Return,
  Yield,
  Macro,
  Let,         // `let PAT = e` inside `if`/`while` conditions
  Underscore,  // `_` on the left of an assignment
};

struct Expr {
  ExprKind kind = ExprKind::Path;
  Range range;
};

// Where an expression stands, passed by value down the grammar; all false is
// the ordinary rule. Four bytes, one word: clang's fast instruction selector
// at -O0 takes no three-byte value, and each pass or copy of one sent whole
// blocks of the parser down its slow path (a twentieth of the engine's
// compile).
struct alignas(4) Restrictions {
  // Heads of `if`, `while`, `match` and `for .. in`: a `{` is the head's
  // block, never a struct literal.
  bool no_struct = false;
  // Statements and match-arm bodies: an expression that begins block-like
  // (`{}`, `if`, `match`, loops, `unsafe`/`const`/`try` blocks) ends at its
  // closing brace; only `.method()`, `.field` and `?` may continue it.
  bool stmt = false;
  // `let` may stand as an operand, chained with `&&` (conditions, guards).
  bool allow_let = false;
};

// One expression, by the ordinary rule unless `r` restricts it.
bool parse_expr(Parser& p, Cursor& c, Expr* out, Restrictions r = {});
// One expression by the match-arm-body rule.
bool parse_arm_body(Parser& p, Cursor& c, Expr* out);
// A `match` block's contents: inner attributes, then arms to the end.
bool parse_match_arms(Parser& p, Cursor& in);
// Zero or more expressions separated by `,`, a trailing `,` allowed, up to the
// end of the cursor's scope.
bool parse_expr_list(Parser& p, Cursor& c, Vec<Expr>* out);
// Whether an expression could begin at the cursor.
bool can_begin_expr(const Parser& p, const Cursor& c);

inline bool is_path_expr(const Expr& e) { return e.kind == ExprKind::Path; }
// Expressions that end at their closing brace at the start of a statement or
// match-arm body (`{}`, `if`, `match`, loops, `unsafe`/`const`/`try` blocks).
bool is_block_like(ExprKind k);
// A macro's arguments: the group with visible delimiters at the cursor, or
// null.
const Token* peek_macro_group(const Parser& p, const Cursor& c);
// After a macro's path: `!` and its arguments, read only when both are there
// (so `a != b` stays a comparison); `delim` receives the arguments'
// delimiter.
bool eat_macro_args(const Parser& p, Cursor& c, Delim* delim = nullptr);
inline bool is_plain_block(const Expr& e) { return e.kind == ExprKind::Block; }

// Paths. `Expr` style needs `::<` before generic arguments; `Type` style
// takes `<` directly and allows `Fn(A) -> B` sugar.
enum class PathStyle : uint8_t { Expr, Type, Mod };
bool parse_path(Parser& p, Cursor& c, PathStyle style, Range* out);
// `<T as Trait>::rest` or `<T>::rest`, the leading qualified part included.
bool parse_qpath(Parser& p, Cursor& c, PathStyle style, Range* out);
// `<...>` generic arguments (after `::` in expressions).
bool parse_generic_args(Parser& p, Cursor& c);
// An identifier that may stand as a path segment: not a keyword, except
// `self`, `Self`, `super` and `crate`.
bool peek_path_segment(const Parser& p, const Cursor& c);

// Types.
bool parse_type(Parser& p, Cursor& c, Range* out);
// A type without a top-level `+` bound list (after `&`, `as`, in `impl A + B` elements).
bool parse_type_no_bounds(Parser& p, Cursor& c, Range* out);
// `Trait + 'a + ?Sized` bounds.
bool parse_bounds(Parser& p, Cursor& c);

// Patterns.
// Top-level alternatives with an optional leading `|`; no guard.
bool parse_pat(Parser& p, Cursor& c, Range* out);
// One alternative (closure and function parameters).
bool parse_pat_no_alt(Parser& p, Cursor& c, Range* out);

// Attributes: `#[..]` outer, `#![..]` inner; either may be absent. An inner
// attribute among outer ones is an error; the inner list itself cannot fail,
// as what ends it is the caller's to read.
bool parse_outer_attrs(Parser& p, Cursor& c, Range* out);
Range parse_inner_attrs(const Parser& p, Cursor& c);
// The cursor past the outer attributes at `c`, for a look ahead: what is
// wrong with them is the parse's to report.
Cursor past_outer_attrs(const Parser& p, Cursor c);

enum class StmtKind : uint8_t { Let, Item, Expr, ExprSemi, Macro, Empty };
struct Stmt {
  StmtKind kind = StmtKind::Empty;
  Range range;  // outer attributes included, the `;` too when there is one
};

// A block's contents: inner attributes, then statements to the end of the
// group.
bool parse_block_contents(Parser& p, Cursor& inner, Range* inner_attrs,
                          Vec<Stmt>* stmts);
// A brace-delimited block at the cursor, its statements parsed.
bool parse_block(Parser& p, Cursor& c);
bool parse_stmt(Parser& p, Cursor& c, Stmt* out);

// Items.
bool parse_visibility(Parser& p, Cursor& c);
bool parse_generics(Parser& p, Cursor& c);
bool parse_where_clause(Parser& p, Cursor& c);
// Any item that may stand in a module or a block, outer attributes included.
bool parse_item(Parser& p, Cursor& c, Range* out);
// Whether an item (not an expression) begins at the cursor, past attributes.
bool can_begin_item(const Parser& p, const Cursor& c);

inline constexpr uint32_t kNoToken = 0xFFFFFFFFu;

struct FnItem {
  Range range;                        // the whole item
  Range outer_attrs;
  uint32_t async_tok = kNoToken;      // the `async` qualifier, when present
  uint32_t fn_tok = kNoToken;         // the `fn` keyword
  uint32_t body = kNoToken;           // the body's brace group
  Range inner_attrs;                  // at the top of the body
  Vec<Stmt> stmts;                    // the body's statements, in order
};
// One function item: attributes, visibility, qualifiers, signature, body.
bool parse_fn_item(Parser& p, Cursor& c, FnItem* out);

// A whole source file: inner attributes, then items to the end.
bool parse_file(Parser& p, Cursor& c);

// --- entry points -------------------------------------------------------------

// The rules a caller may start the grammar at: tools, tests and the grammar
// examples name them, and an observer reports the nodes it sees by them.
enum class Rule : uint8_t {
  Expr,
  ExprNoStruct,  // a head of `if`, `while`, `match` or `for`
  ArmBody,
  MatchArms,     // a `match` block's contents
  Type,
  TypeNoBounds,
  Pat,
  PatNoAlt,
  Stmt,
  Block,         // a block's contents: statements to the end
  Item,
  FnItem,
  File,
};

// What a rule read: every rule sets `range`, the expression rules `expr`;
// Block fills `stmts`, FnItem `fn`.
struct Node {
  Range range;
  ExprKind expr = ExprKind::Path;
  Vec<Stmt> stmts;
  FnItem fn;
};

// One `rule` from the cursor on, leaving what follows.
bool parse_rule(Parser& p, Cursor& c, Rule rule, Node* out = nullptr);
// `rule` over all of `c`: what it leaves is an error (see reject_leftover).
bool parse_whole(Parser& p, Cursor c, Rule rule, Node* out = nullptr);

}  // namespace vx
