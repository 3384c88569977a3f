// Statements and blocks.

#include "syntax/examples.h"
#include "syntax/observer.h"
#include "syntax/syntax.h"

namespace vx {

namespace {

// A `$b:block` from a user's macro stands where a block does.
bool is_block_fragment(const Parser& p, const Expr& e) {
  // The expression must be exactly one tree; in `$b + 1` the range holds more, and the block
  // inside no longer decides where the statement ends.
  if (e.kind != ExprKind::Group || p.buf.count_trees(e.range) != 1) return false;
  const Token& g = p.buf[e.range.begin];
  // `skip` counts the group's own token too, so below 2 the group is empty and the next token
  // would lie outside it.
  if (g.skip < 2) return false;
  const Token& inner = p.buf[e.range.begin + 1];
  // The brace group must fill the invisible one: with an inner skip of 4 the outer must be 5, and
  // 6 would mean another token follows the block.
  return inner.kind == TokKind::Group && inner.delim == Delim::Brace && 1 + inner.skip == g.skip;
}

// Expressions that end a statement at their closing brace without `;`.
bool ends_at_brace(const Parser& p, const Expr& e) {
  return is_block_like(e.kind) || is_block_fragment(p, e);
}

// Brace and Other are kept apart because a call with braces can end a statement without `;`, while
// `m!(..)` and `m![..]` need a `;` or the end of the scope.
enum class MacroShape : uint8_t { None, Brace, Other };

// `a::b!( .. )` at the cursor. Keywords other than path roots stop the
// scan, so `if !(x) {}` and `return !(x)` stay expressions.
MacroShape peek_macro_call(const Parser& p, const Cursor& c, Cursor* after) {
  // The scan runs on a copy, and `after` is written only when a call is found, so a caller must
  // not read it on None.
  Cursor d = c;
  eat_punct(p, d, "::");
  for (;;) {
    if (!peek_path_segment(p, d)) return MacroShape::None;
    bump(p, d);
    if (!eat_punct(p, d, "::")) break;
  }
  Delim delim = Delim::None;
  if (!eat_macro_args(p, d, &delim)) return MacroShape::None;
  *after = d;
  return delim == Delim::Brace ? MacroShape::Brace : MacroShape::Other;
}

// These start at Rule::Stmt because parse_let_rest has no rule of its own and expects `let` to be
// consumed already.
constexpr GrammarExample kLetExamples[] = {
    {Rule::Stmt, "let x;"},
    {Rule::Stmt, "let mut x: u8 = 1;"},
    {Rule::Stmt, "let (a, b): (u8, u8) = pair;"},
    {Rule::Stmt, "let Some(x) = opt else { return };"},
    {Rule::Stmt, "#[allow(unused)] let _ = f();"},
};

// After `let`. Inside a `$s:stmt` fragment the `;` may be missing at its end.
bool parse_let_rest(Parser& p, Cursor& c, bool fragment) {
  // A top-level `|` is not taken: `let A | B = x;` stops at the `|` and fails below, where `;` is
  // expected.
  if (!parse_pat_no_alt(p, c, nullptr)) return false;
  if (eat_op(p, c, ":") && !parse_type(p, c, nullptr)) return false;
  if (eat_op(p, c, "=")) {
    Expr init;
    if (!parse_expr(p, c, &init)) return false;
    // An `else` belonging to an `if` in the initializer was already consumed by parse_expr, so one
    // found here can only start a `let...else`.
    if (peek_ident(p, c, "else")) {
      // Looking at the last tree catches any initializer that ends in a brace, such as `S { a: 1
      // }`; `(S { a: 1 })` passes, as its last tree is the parenthesis group.
      const Token& last = p.buf[p.buf.last_tree(init.range)];
      if (last.kind == TokKind::Group && last.delim == Delim::Brace)
        return fail_here(p, c,
                         "right curly brace `}` before `else` in a `let...else` statement not "
                         "allowed");
      bump(p, c);
      if (!parse_block(p, c)) return false;
    }
  }
  if (fragment && at_end(c)) return true;
  return expect_punct(p, c, ";");
}

// `fragment` is true only for the contents of an invisible group, where a `let` may end without
// its `;`. `out` is written only on success.
bool parse_stmt_in(Parser& p, Cursor& c, Stmt* out, bool fragment);

// A non-empty invisible group holding a statement or an item, as a user's
// `$s:stmt` or `$i:item` hands it in; false when it holds something else.
bool peek_stmt_fragment(const Parser& p, const Cursor& c) {
  // A group holding a plain expression, say `a + b`, answers false here and goes through the
  // expression branch of parse_stmt_in, where operators may still follow it.
  if (!peek_group(p, c, Delim::None)) return false;
  Cursor inner = enter(p, c);
  return peek_ident(p, inner, "let") || peek_punct_char(p, inner, '#') || can_begin_item(p, inner);
}

constexpr GrammarExample kStmtExamples[] = {
    {Rule::Stmt, ";"},
    {Rule::Stmt, "f(x);"},
    {Rule::Stmt, "#[cfg(x)] { a }"},
    {Rule::Stmt, "if a { b } else { c }"},
    {Rule::Stmt, "m!(a, b);"},
    {Rule::Stmt, "m! { a b }"},
    {Rule::Stmt, "::a::m![x];"},
    {Rule::Stmt, "fn inner() {}"},
    {Rule::Stmt, "struct S;"},
    {Rule::Stmt, "macro_rules! m { () => {} }"},
};

bool parse_stmt_in(Parser& p, Cursor& c, Stmt* out, bool fragment) {
  // Statements nest through blocks and through fragments inside fragments, so the depth is bounded
  // here.
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  uint32_t begin = c.pos;
  StmtKind kind;
  // `after` looks past the attributes while `c` stays in front of them; most branches move `c`
  // only once they have succeeded.
  Cursor after = c;
  if (!parse_outer_attrs(p, after, nullptr)) return false;
  // Only a bare `;` is an empty statement. With an attribute in front, `after.pos` differs from
  // `begin` and the later branches decide.
  if (after.pos == begin && peek_punct_char(p, c, ';')) {
    bump(p, c);
    set(kind, StmtKind::Empty);
  } else if (peek_ident(p, after, "let")) {
    bump(p, after);
    if (!parse_let_rest(p, after, fragment)) return false;
    c = after;
    set(kind, StmtKind::Let);
  } else if (can_begin_item(p, after)) {
    // Starts from `c`, not `after`, because parse_item reads the outer attributes itself.
    if (!parse_item(p, c, nullptr)) return false;
    set(kind, StmtKind::Item);
  } else if (peek_stmt_fragment(p, after)) {
    Cursor inner = enter(p, after);
    Stmt inside;
    // The nested call reports the inner statement to the observer, and the end of this call
    // reports the outer range, so a fragment yields two Stmt reports.
    if (!parse_stmt_in(p, inner, &inside, true)) return false;
    leave(p, inner);
    bump(p, after);
    // A `;` after the group joins the range but leaves the kind as the inner statement had it.
    eat_punct(p, after, ";");
    c = after;
    kind = inside.kind;
  } else {
    Cursor past;
    MacroShape shape = peek_macro_call(p, after, &past);
    // A macro call is a statement of its own unless it continues as an
    // expression (`m!{}.f()`, `m!(x) + 1`).
    bool macro_stmt = false;
    if (shape == MacroShape::Brace) {
      // `m!{} + 1` ends at the brace, leaving `+ 1` for the next statement; only `.` and `?` carry
      // the call on as an expression.
      macro_stmt = !is_op(p, past, ".") && !peek_punct_char(p, past, '?');
    } else if (shape == MacroShape::Other) {
      // `m!(x)` at the end of a block is therefore Macro, not Expr.
      macro_stmt = at_end(past) || peek_punct_char(p, past, ';');
    }
    if (macro_stmt) {
      eat_punct(p, past, ";");
      c = past;
      set(kind, StmtKind::Macro);
    } else {
      Expr e;
      Restrictions in_stmt;
      in_stmt.stmt = true;
      if (!parse_expr(p, after, &e, in_stmt)) return false;
      // Tried before the brace test so that `if a {};` is one ExprSemi rather than an Expr
      // followed by an Empty.
      if (eat_punct(p, after, ";")) {
        set(kind, StmtKind::ExprSemi);
      } else if (at_end(after) || ends_at_brace(p, e)) {
        set(kind, StmtKind::Expr);
      } else {
        // No `;` is here, as the test above just showed, so this call serves to report the error
        // and return false.
        return expect_punct(p, after, ";");
      }
      c = after;
    }
  }
  Range range{begin, c.pos};
  // Reported after the parse, so statements nested in this one are reported before it.
  observe(p, Rule::Stmt, range, c.scope);
  if (out) {
    out->kind = kind;
    out->range = range;
  }
  return true;
}

}  // namespace

// A `let` read through this entry needs its `;` even at the end of a block.
bool parse_stmt(Parser& p, Cursor& c, Stmt* out) { return parse_stmt_in(p, c, out, false); }

// The last example gives four statements: `loop {}` and `while a {}` end at their braces as Expr,
// `m!{}` is Macro, and `f()` is Expr because the scope ends there.
constexpr GrammarExample kBlockExamples[] = {
    {Rule::Expr, "{}"},
    {Rule::Expr, "{ #![allow(unused)] let x = 1; x }"},
    {Rule::Expr, "{ ;; a; }"},
    {Rule::Expr, "{ loop {} while a {} m!{} f() }"},
};

// `stmts` is appended to, never cleared, and after a failure it keeps the statements read before
// the error.
bool parse_block_contents(Parser& p, Cursor& inner, Range* inner_attrs,
                          Vec<Stmt>* stmts) {
  DepthGuard guard(p, inner);
  if (!guard.ok()) return false;
  Range attrs = parse_inner_attrs(p, inner);
  if (inner_attrs) *inner_attrs = attrs;
  while (!at_end(inner)) {
    Stmt s;
    if (!parse_stmt(p, inner, &s)) return false;
    if (stmts) stmts->push_back(s);
  }
  return true;
}

// `c` stays on the brace group until its contents have parsed; observe_contents needs it there, so
// the bump comes last.
bool parse_block(Parser& p, Cursor& c) {
  if (!expect_group(p, c, Delim::Brace)) return false;
  Cursor inner = enter(p, c);
  if (!parse_block_contents(p, inner, nullptr, nullptr)) return false;
  observe_contents(p, Rule::Block, c);
  bump(p, c);
  return true;
}

ExampleTables stmt_examples() {
  // Static storage keeps the tables alive after the return, since the result only points at them.
  static constexpr ExampleTable kTables[] = {
      {"parse_let_rest", kLetExamples, count_of(kLetExamples)},
      {"parse_stmt", kStmtExamples, count_of(kStmtExamples)},
      {"parse_block_contents", kBlockExamples, count_of(kBlockExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
