// Expressions: precedence climbing over a binding-power table for the binary
// operators, recursive descent for everything else. Left-associative chains
// are loops, so only real nesting costs stack.

#include "syntax/examples.h"
#include "syntax/observer.h"
#include "syntax/syntax.h"

namespace vx {

namespace {

// Binding power, weakest first; each names its row of kLevels.
enum Prec : uint8_t {
  kPrecAssign,
  kPrecRange,
  kPrecOr,
  kPrecAnd,
  kPrecCompare,
  kPrecBitOr,
  kPrecBitXor,
  kPrecBitAnd,
  kPrecShift,
  kPrecSum,
  kPrecProduct,
  kPrecCast,
};

enum class OpClass : uint8_t { Left, Compare, Range, Assign, Cast };

// The binary operators, one row per binding power, weakest first.
struct Level {
  OpClass cls;
  StringView ops[11];
};
constexpr Level kLevels[] = {
    {OpClass::Assign, {"=", "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>="}},
    {OpClass::Range, {"..", "..="}},
    {OpClass::Left, {"||"}},
    {OpClass::Left, {"&&"}},
    {OpClass::Compare, {"==", "!=", "<", ">", "<=", ">="}},
    {OpClass::Left, {"|"}},
    {OpClass::Left, {"^"}},
    {OpClass::Left, {"&"}},
    {OpClass::Left, {"<<", ">>"}},
    {OpClass::Left, {"+", "-"}},
    {OpClass::Left, {"*", "/", "%"}},
    {OpClass::Cast, {"as"}},
};
static_assert(count_of(kLevels) == kPrecCast + 1, "a row for every binding power");

// The operator at the cursor, `as` included.
StringView peek_spelling(const Parser& p, const Cursor& c) {
  return peek_ident(p, c, "as") ? StringView("as") : peek_op(p, c);
}

struct BinOp {
  StringView text;
  Prec prec;
  OpClass cls;
};

bool peek_binop(const Parser& p, const Cursor& c, BinOp* op) {
  StringView s = peek_spelling(p, c);
  if (s.empty()) return false;
  for (size_t prec = 0; prec < count_of(kLevels); ++prec) {
    for (StringView o : kLevels[prec].ops) {
      if (o.empty()) break;
      if (o[0] != s[0] || o != s) continue;
      *op = BinOp{s, static_cast<Prec>(prec), kLevels[prec].cls};
      return true;
    }
  }
  return false;
}

// What an expression ended as, which decides what may still continue it.
enum class Ended : uint8_t {
  Failed,     // the error is in the parser
  Plain,      // postfix and binary operators may follow
  Open,       // in an operand that took every postfix it could: a closure
              // body, a jump's value, a range end, a `let` scrutinee
  BlockLike,  // began block-like at statement start and ended at its brace:
              // no binary operator continues it
};

Ended plain_if(bool ok) { return ok ? Ended::Plain : Ended::Failed; }

// Heads of `if` and `while`: `let` chains, no struct literal.
constexpr Restrictions kCondition = [] {
  Restrictions r;
  r.no_struct = true;
  r.allow_let = true;
  return r;
}();
// Heads of `match` and `for .. in`.
constexpr Restrictions kNoStruct = [] {
  Restrictions r;
  r.no_struct = true;
  return r;
}();
// Match guards.
constexpr Restrictions kGuard = [] {
  Restrictions r;
  r.allow_let = true;
  return r;
}();

// Operands never stand at statement start.
Restrictions operand_of(Restrictions r) {
  r.stmt = false;
  return r;
}
Restrictions without_let(Restrictions r) {
  r.allow_let = false;
  return r;
}
// A closure body, a unary operand or a `let` scrutinee keeps only the
// struct rule of the expression it stands in.
Restrictions struct_rule_of(Restrictions r) {
  Restrictions inner;
  inner.no_struct = r.no_struct;
  return inner;
}

// An operand after `..` or `break`: in a no-struct head a `{` is the head's
// block, not an operand.
bool can_begin_operand(const Parser& p, const Cursor& c, Restrictions r) {
  if (r.no_struct && peek_group(p, c, Delim::Brace)) return false;
  return can_begin_expr(p, c);
}

bool is_tuple_index(StringView s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  // `a.0.1` arrives as the one float literal `0.1`: two indexes.
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool parse_binary(Parser& p, Cursor& c, Restrictions r, Prec min_prec, Expr* out);
Ended parse_unary(Parser& p, Cursor& c, Restrictions r, Expr* out);

// `..b`, `..=b` or a bare `..`; also the operand of a unary operator (`&..`).
// Open when it ends in an operand.
Ended parse_prefix_range(Parser& p, Cursor& c, Restrictions r, Expr* out) {
  uint32_t begin = c.pos;
  if (!eat_punct(p, c, "..=")) eat_punct(p, c, "..");
  bool open = can_begin_operand(p, c, r);
  if (open && !parse_binary(p, c, r, kPrecOr, nullptr)) return Ended::Failed;
  if (out) *out = Expr{ExprKind::Range, Range{begin, c.pos}};
  return open ? Ended::Open : Ended::Plain;
}

// A whole expression inside a group, where no restriction holds; the caller
// keeps no node for it.
bool parse_sub(Parser& p, Cursor& c) {
  return parse_binary(p, c, Restrictions{}, kPrecAssign, nullptr);
}

// Comma-separated expressions up to the end of `in`; `out` may be null.
bool parse_comma_list(Parser& p, Cursor& in, Vec<Expr>* out) {
  auto each = [](Parser& p, Cursor& c, void* out) {
    Expr e;
    if (!parse_binary(p, c, Restrictions{}, kPrecAssign, &e)) return false;
    if (out) static_cast<Vec<Expr>*>(out)->push_back(e);
    return true;
  };
  return parse_comma_separated(p, in, each, out);
}

const GrammarExample kParenExamples[] = {
    {Rule::Expr, "()"},
    {Rule::Expr, "(a)"},
    {Rule::Expr, "(a,)"},
    {Rule::Expr, "(a, #[cfg(x)] b, S { x: 1 },)"},
};

bool parse_paren(Parser& p, Cursor& c, ExprKind* kind) {
  Cursor in = enter(p, c);
  set(*kind, ExprKind::Tuple);
  if (!at_end(in)) {
    if (!parse_sub(p, in)) return false;
    if (eat_punct(p, in, ",")) {
      if (!parse_comma_list(p, in, nullptr)) return false;
    } else {
      set(*kind, ExprKind::Paren);
      leave(p, in);
    }
  }
  bump(p, c);
  return true;
}

const GrammarExample kArrayExamples[] = {
    {Rule::Expr, "[]"},
    {Rule::Expr, "[1, 2, 3,]"},
    {Rule::Expr, "[0u8; N * 2]"},
    {Rule::Expr, "[#[cfg(a)] x, y]"},
};

bool parse_array(Parser& p, Cursor& c) {
  Cursor in = enter(p, c);
  if (!at_end(in)) {
    if (!parse_sub(p, in)) return false;
    if (eat_punct(p, in, ";")) {
      if (!parse_sub(p, in)) return false;
      leave(p, in);
    } else if (!at_end(in)) {
      if (!expect_punct(p, in, ",") || !parse_comma_list(p, in, nullptr)) return false;
    }
  }
  bump(p, c);
  return true;
}

const GrammarExample kStructExamples[] = {
    {Rule::Expr, "S {}"},
    {Rule::Expr, "S { a, b: 1, }"},
    {Rule::Expr, "a::S::<T> { 0: x, 1: y }"},
    {Rule::Expr, "S { #[cfg(x)] a: 1, r#type, ..Default::default() }"},
    {Rule::Expr, "Self { a, .. }"},
    {Rule::Expr, "<T as Tr>::Assoc { a: 1 }"},
};

bool parse_struct_field(Parser& p, Cursor& in, void*) {
  if (peek_punct(p, in, "#") && !parse_outer_attrs(p, in, nullptr)) return false;
  if (eat_punct(p, in, "..")) {
    // `..` alone serves destructuring assignment.
    if (!at_end(in) && !parse_sub(p, in)) return false;
    end_list(p, in);
    return true;
  }
  const Token* t = peek(p, in);
  if (peek_plain_ident(p, in)) {
    bump(p, in);
    if (!eat_op(p, in, ":")) return true;
    return parse_sub(p, in);
  }
  if (t && t->kind == TokKind::Literal) {
    bump(p, in);
    return expect_punct(p, in, ":") && parse_sub(p, in);
  }
  return fail_here(p, in, "expected a field name or `..`");
}

// The braces of a struct literal.
bool parse_struct_fields(Parser& p, Cursor& c) {
  return parse_comma_group(p, c, parse_struct_field);
}

const GrammarExample kClosureExamples[] = {
    {Rule::Expr, "|| 1"},
    {Rule::Expr, "| | 1"},
    {Rule::Expr, "|a, b: u8| a + b"},
    {Rule::Expr, "move |x| x = 1"},
    {Rule::Expr, "|x,| -> Vec<u8> { x }"},
    {Rule::Expr, "async move || {}"},
    {Rule::Expr, "|a| |b| a(b)"},
    {Rule::Expr, "|#[allow(x)] (a, b): (u8, u8)| a"},
};

// `[async] [move] |params| body`; open unless the body is a block after
// `-> T`.
Ended parse_closure(Parser& p, Cursor& c, Restrictions r) {
  eat_ident(p, c, "async");
  eat_ident(p, c, "move");
  if (!eat_punct(p, c, "||")) {
    if (!expect_punct(p, c, "|")) return Ended::Failed;
    static constexpr StringView kCommaOrBar[] = {"`,`", "`|`"};
    while (!eat_punct(p, c, "|")) {
      if (peek_punct(p, c, "#") && !parse_outer_attrs(p, c, nullptr)) return Ended::Failed;
      if (!parse_pat_no_alt(p, c, nullptr)) return Ended::Failed;
      if (eat_op(p, c, ":") && !parse_type(p, c, nullptr)) return Ended::Failed;
      if (eat_punct(p, c, "|")) break;
      if (!peek_punct(p, c, ",")) return plain_if(fail_expected(p, c, kCommaOrBar, 2));
      bump(p, c);
    }
  }
  if (eat_punct(p, c, "->"))
    return plain_if(parse_type_no_bounds(p, c, nullptr) && parse_block(p, c));
  if (!parse_binary(p, c, struct_rule_of(r), kPrecAssign, nullptr)) return Ended::Failed;
  return Ended::Open;
}

bool parse_cond(Parser& p, Cursor& c) {
  return parse_binary(p, c, kCondition, kPrecAssign, nullptr);
}

const GrammarExample kIfExamples[] = {
    {Rule::Expr, "if a { b } else { c }"},
    {Rule::Expr, "if a == S::X {} else if let Some(x) = y {} else {}"},
    {Rule::Expr, "if let Some(x) = a && b && let Ok(y) = x {}"},
    {Rule::Expr, "if (S { a: 1 }).a {}"},
    {Rule::Expr, "if x.iter().any(|v| v == S {}) {}"},
};

// `if` chains are read in a loop: a long `else if` ladder is no nesting.
bool parse_if(Parser& p, Cursor& c) {
  static constexpr StringView kElseTail[] = {"`{`", "`if`"};
  for (;;) {
    bump(p, c);  // `if`
    if (!parse_cond(p, c) || !parse_block(p, c)) return false;
    if (!eat_ident(p, c, "else")) return true;
    if (peek_ident(p, c, "if")) continue;
    if (peek_group(p, c, Delim::Brace)) return parse_block(p, c);
    return fail_expected(p, c, kElseTail, 2);
  }
}

const GrammarExample kMatchExamples[] = {
    {Rule::Expr, "match x {}"},
    {Rule::Expr, "match x { _ => 1 }"},
    {Rule::Expr, "match x { A | B if c => {} C => d, }"},
    {Rule::Expr, "match x { #![allow(y)] #[cfg(z)] | A => if a { 1 } else { 2 } _ => m!{}, }"},
    {Rule::Expr, "match (S { a }) { _ => {}.len(), }"},
    {Rule::Expr, "match x { _ => return, }"},
};

bool parse_match(Parser& p, Cursor& c) {
  bump(p, c);  // `match`
  if (!parse_binary(p, c, kNoStruct, kPrecAssign, nullptr)) return false;
  if (!expect_group(p, c, Delim::Brace)) return false;
  observe_contents(p, Rule::MatchArms, c);
  Cursor arms = enter(p, c);
  bump(p, c);
  return parse_match_arms(p, arms);
}

constexpr GrammarExample kMatchArmsExamples[] = {
    {Rule::MatchArms, ""},
    {Rule::MatchArms, "#![allow(x)] A => 1, B => {}"},
    {Rule::MatchArms, "Some(x) if let Ok(y) = x && y > 0 => y, _ => 0,"},
};

}  // namespace

bool parse_match_arms(Parser& p, Cursor& in) {
  parse_inner_attrs(p, in);
  while (!at_end(in)) {
    if (peek_punct(p, in, "#") && !parse_outer_attrs(p, in, nullptr)) return false;
    if (!parse_pat(p, in, nullptr)) return false;
    if (eat_ident(p, in, "if") && !parse_binary(p, in, kGuard, kPrecAssign, nullptr))
      return false;
    if (!expect_punct(p, in, "=>")) return false;
    Expr body;
    if (!parse_arm_body(p, in, &body)) return false;
    if (at_end(in) || eat_punct(p, in, ",")) continue;
    // A block-like body needs no comma; a macro call in braces does.
    if (is_block_like(body.kind)) continue;
    if (!expect_punct(p, in, ",")) return false;
  }
  return true;
}

namespace {

const GrammarExample kLoopExamples[] = {
    {Rule::Expr, "loop { break }"},
    {Rule::Expr, "'outer: loop { continue 'outer; }"},
    {Rule::Expr, "while i < n {}"},
    {Rule::Expr, "'a: while let Some(x) = it.next() {}"},
    {Rule::Expr, "for x in v.iter() {}"},
    {Rule::Expr, "for (i, x) in 0.. {}"},
    {Rule::Expr, "for A | B in S {}"},
};

// `loop`, `while` or `for` at the cursor; any label already read.
bool parse_loop(Parser& p, Cursor& c, ExprKind* kind) {
  if (eat_ident(p, c, "loop")) {
    set(*kind, ExprKind::Loop);
    return parse_block(p, c);
  }
  if (eat_ident(p, c, "while")) {
    set(*kind, ExprKind::While);
    return parse_cond(p, c) && parse_block(p, c);
  }
  bump(p, c);  // `for`
  set(*kind, ExprKind::For);
  return parse_pat(p, c, nullptr) && expect_ident(p, c, "in") &&
         parse_binary(p, c, kNoStruct, kPrecAssign, nullptr) && parse_block(p, c);
}

bool peek_loop_keyword(const Parser& p, const Cursor& c) {
  return peek_ident(p, c, "loop") || peek_ident(p, c, "while") || peek_ident(p, c, "for");
}

const GrammarExample kJumpExamples[] = {
    {Rule::Expr, "break"},
    {Rule::Expr, "break 'a"},
    {Rule::Expr, "break 'a x + 1"},
    {Rule::Expr, "continue 'a"},
    {Rule::Expr, "return"},
    {Rule::Expr, "return Some(x)"},
    {Rule::Expr, "yield x"},
};

// `break`, `continue`, `return` or `yield`, the keyword already read; open
// when it takes a value. As in the compiler, only `break` leaves a head's `{`
// alone, and a value is read free of the head's restriction.
Ended parse_jump(Parser& p, Cursor& c, Restrictions r, ExprKind kind) {
  if (kind == ExprKind::Break || kind == ExprKind::Continue) eat_lifetime(p, c);
  if (kind == ExprKind::Continue) return Ended::Plain;
  bool value = kind == ExprKind::Break ? can_begin_operand(p, c, r) : can_begin_expr(p, c);
  if (!value) return Ended::Plain;
  return parse_binary(p, c, Restrictions{}, kPrecAssign, nullptr) ? Ended::Open : Ended::Failed;
}

const GrammarExample kPathExprExamples[] = {
    {Rule::Expr, "vec![1, 2]"},
    {Rule::Expr, "m!{ a b c }"},
    {Rule::Expr, "::core::panic!(\"x\")"},
    {Rule::Expr, "Self"},
};

// A path, then a macro call or struct literal that it names.
bool parse_path_expr(Parser& p, Cursor& c, Restrictions r, ExprKind* kind) {
  if (!parse_path(p, c, PathStyle::Expr, nullptr)) return false;
  set(*kind, ExprKind::Path);
  if (is_op(p, c, "!")) {
    if (eat_macro_args(p, c)) set(*kind, ExprKind::Macro);
    return true;
  }
  if (!r.no_struct && peek_group(p, c, Delim::Brace)) {
    set(*kind, ExprKind::Struct);
    return parse_struct_fields(p, c);
  }
  return true;
}

// With the edition unknown `async` and `try` are path segments too; these
// shapes can only be their keyword readings.
bool peek_keyword_form(const Parser& p, const Cursor& c) {
  if (p.edition != Edition::Unknown) return false;
  Cursor next = c;
  bump(p, next);
  if (peek_ident(p, c, "try")) return peek_group(p, next, Delim::Brace);
  if (!peek_ident(p, c, "async")) return false;
  return peek_group(p, next, Delim::Brace) || peek_ident(p, next, "move") ||
         peek_punct(p, next, "|");
}

const GrammarExample kPrimaryExamples[] = {
    {Rule::Expr, "1"},
    {Rule::Expr, "\"s\""},
    {Rule::Expr, "true"},
    {Rule::Expr, "_"},
    {Rule::Expr, "{ 1 }"},
    {Rule::Expr, "'a: { break 'a 1 }"},
    {Rule::Expr, "unsafe { f() }"},
    {Rule::Expr, "async { 1 }"},
    {Rule::Expr, "async move { x }"},
    {Rule::Expr, "const { 1 + 2 }"},
    {Rule::Expr, "try { a? + b? }"},
    // 2015's identifiers, where their later keyword reading cannot apply.
    {Rule::Expr, "try!(f(try::x(), r#try))"},
    {Rule::Expr, "dyn::f(dyn) + async.await + await!(x)"},
    {Rule::Expr, "S { dyn: 1, try }"},
    {Rule::Expr, "async || async"},
};

// Open when the primary ends in an operand (a closure body, a jump's value,
// a range end, a `let` scrutinee) that took every postfix it could.
Ended parse_primary(Parser& p, Cursor& c, Restrictions r, ExprKind* kind) {
  static constexpr StringView kExpected = "expected an expression";
  const Token* t = peek(p, c);
  if (!t) return plain_if(fail_here(p, c, kExpected));
  switch (t->kind) {
    case TokKind::Literal:
      bump(p, c);
      set(*kind, ExprKind::Lit);
      return Ended::Plain;
    case TokKind::Group: {
      switch (t->delim) {
        case Delim::None:
          // What `$e:expr` hands in: already one expression.
          bump(p, c);
          set(*kind, ExprKind::Group);
          return Ended::Plain;
        case Delim::Paren:
          return plain_if(parse_paren(p, c, kind));
        case Delim::Bracket:
          set(*kind, ExprKind::Array);
          return plain_if(parse_array(p, c));
        case Delim::Brace:
          set(*kind, ExprKind::Block);
          return plain_if(parse_block(p, c));
      }
      return plain_if(fail_here(p, c, kExpected));
    }
    case TokKind::Punct:
      if (peek_lifetime(p, c)) {
        Cursor d = c;
        eat_lifetime(p, d);
        if (!eat_op(p, d, ":")) return plain_if(fail_here(p, c, kExpected));
        c = d;
        if (peek_loop_keyword(p, c)) return plain_if(parse_loop(p, c, kind));
        if (peek_group(p, c, Delim::Brace)) {
          set(*kind, ExprKind::Block);
          return plain_if(parse_block(p, c));
        }
        static constexpr StringView kLabeled[] = {"`loop`", "`while`", "`for`", "`{`"};
        return plain_if(fail_expected(p, c, kLabeled, 4));
      }
      if (peek_punct(p, c, "|")) {
        set(*kind, ExprKind::Closure);
        return parse_closure(p, c, r);
      }
      if (peek_punct(p, c, "<") || peek_punct(p, c, "::"))
        return plain_if(parse_path_expr(p, c, r, kind));
      if (peek_punct(p, c, "..")) {
        set(*kind, ExprKind::Range);
        return parse_prefix_range(p, c, struct_rule_of(r), nullptr);
      }
      return plain_if(fail_here(p, c, kExpected));
    case TokKind::Ident:
      break;
  }
  StringView w = p.buf.str(*t);
  if (peek_path_segment(p, c) && !peek_keyword_form(p, c))
    return plain_if(parse_path_expr(p, c, r, kind));
  if (w == "true" || w == "false") {
    bump(p, c);
    set(*kind, ExprKind::Lit);
    return Ended::Plain;
  }
  if (w == "_") {
    bump(p, c);
    set(*kind, ExprKind::Underscore);
    return Ended::Plain;
  }
  if (w == "if") {
    set(*kind, ExprKind::If);
    return plain_if(parse_if(p, c));
  }
  if (w == "match") {
    set(*kind, ExprKind::Match);
    return plain_if(parse_match(p, c));
  }
  if (w == "loop" || w == "while" || w == "for") return plain_if(parse_loop(p, c, kind));
  if (w == "unsafe") {
    bump(p, c);
    set(*kind, ExprKind::Unsafe);
    return plain_if(parse_block(p, c));
  }
  if (w == "const") {
    Cursor d = c;
    bump(p, d);
    if (!peek_group(p, d, Delim::Brace)) return plain_if(fail_here(p, c, kExpected));
    c = d;
    set(*kind, ExprKind::Const);
    return plain_if(parse_block(p, c));
  }
  if (w == "move") {
    set(*kind, ExprKind::Closure);
    return parse_closure(p, c, r);
  }
  if (w == "try") {  // a `try` block, where `try` is a keyword
    Cursor d = c;
    bump(p, d);
    if (peek_group(p, d, Delim::Brace)) {
      c = d;
      set(*kind, ExprKind::TryBlock);
      return plain_if(parse_block(p, c));
    }
  }
  if (w == "async") {  // its keyword reading
    Cursor d = c;
    bump(p, d);
    eat_ident(p, d, "move");
    if (peek_punct(p, d, "|")) {
      set(*kind, ExprKind::Closure);
      return parse_closure(p, c, r);
    }
    if (!peek_group(p, d, Delim::Brace)) {
      static constexpr StringView kAsyncTail[] = {"`{`", "`|`"};
      return plain_if(fail_expected(p, d, kAsyncTail, 2));
    }
    c = d;
    set(*kind, ExprKind::Async);
    return plain_if(parse_block(p, c));
  }
  if (w == "break" || w == "continue" || w == "return" || w == "yield") {
    bump(p, c);
    set(*kind, w == "break"      ? ExprKind::Break
               : w == "continue" ? ExprKind::Continue
               : w == "return"   ? ExprKind::Return
                                 : ExprKind::Yield);
    return parse_jump(p, c, r, *kind);
  }
  if (w == "let") {
    if (!r.allow_let)
      return plain_if(fail_here(p, c, "`let` is only allowed in `if` and `while` conditions"));
    bump(p, c);
    set(*kind, ExprKind::Let);
    if (!parse_pat(p, c, nullptr) || !expect_op(p, c, "=")) return Ended::Failed;
    // The scrutinee binds tighter than `&&`, which chains conditions.
    if (!parse_binary(p, c, struct_rule_of(r), kPrecCompare, nullptr)) return Ended::Failed;
    return Ended::Open;
  }
  return plain_if(fail_here(p, c, kExpected));
}

const GrammarExample kPostfixExamples[] = {
    {Rule::Expr, "a.b.c"},
    {Rule::Expr, "a.0.1"},
    {Rule::Expr, "t.0 .1"},
    {Rule::Expr, "f(a, b,)(c)"},
    {Rule::Expr, "a[i][..]"},
    {Rule::Expr, "x.iter().map(|v| v * 2).collect::<Vec<_>>()"},
    {Rule::Expr, "fut.await?"},
    {Rule::Expr, "a?.b()?"},
    {Rule::Expr, "x.r#type"},
    {Rule::Expr, "x.dyn.try().await"},
};

// A primary and its `?`, `.field`, `.method()`, `.await`, calls and indexes.
// Block-like when a block-like expression at statement start took none.
Ended parse_postfix(Parser& p, Cursor& c, Restrictions r, Expr* out) {
  uint32_t begin = c.pos;
  ExprKind kind = ExprKind::Path;
  Ended primary = parse_primary(p, c, r, &kind);
  if (primary == Ended::Failed) return primary;
  bool ends_stmt = r.stmt && is_block_like(kind);
  // `|| x as u8.f` must not read `.f` off the closure.
  while (primary != Ended::Open) {
    if (eat_punct(p, c, "?")) {
      set(kind, ExprKind::Try);
    } else if (eat_op(p, c, ".")) {
      const Token* t = peek(p, c);
      if (p.edition != Edition::E2015 && peek_ident(p, c, "await")) {
        bump(p, c);
        set(kind, ExprKind::Await);
      } else if (peek_plain_ident(p, c)) {
        bump(p, c);
        bool turbofish = peek_punct(p, c, "::");
        if (turbofish) {
          eat_punct(p, c, "::");
          if (!parse_generic_args(p, c)) return Ended::Failed;
        }
        if (peek_group(p, c, Delim::Paren)) {
          Cursor in = enter(p, c);
          if (!parse_comma_list(p, in, nullptr)) return Ended::Failed;
          bump(p, c);
          set(kind, ExprKind::MethodCall);
        } else if (turbofish) {
          return plain_if(fail_here(p, c, "expected `(`"));
        } else {
          set(kind, ExprKind::Field);
        }
      } else if (t && t->kind == TokKind::Literal && is_tuple_index(p.buf.str(*t))) {
        bump(p, c);
        set(kind, ExprKind::Field);
      } else {
        return plain_if(fail_here(p, c, "expected a field or method name"));
      }
    } else if (ends_stmt) {
      break;
    } else if (peek_group(p, c, Delim::Paren)) {
      Cursor in = enter(p, c);
      if (!parse_comma_list(p, in, nullptr)) return Ended::Failed;
      bump(p, c);
      set(kind, ExprKind::Call);
    } else if (peek_group(p, c, Delim::Bracket)) {
      Cursor in = enter(p, c);
      if (!parse_sub(p, in)) return Ended::Failed;
      leave(p, in);
      bump(p, c);
      set(kind, ExprKind::Index);
    } else {
      break;
    }
    ends_stmt = false;
  }
  if (out) *out = Expr{kind, Range{begin, c.pos}};
  return ends_stmt ? Ended::BlockLike : Ended::Plain;
}

const GrammarExample kUnaryExamples[] = {
    {Rule::Expr, "-1"},
    {Rule::Expr, "!*a"},
    {Rule::Expr, "&&x"},
    {Rule::Expr, "&mut v[0]"},
    {Rule::Expr, "&raw const x"},
    {Rule::Expr, "&raw mut *p"},
    {Rule::Expr, "&raw"},
    {Rule::Expr, "#[allow(unused)] x"},
    {Rule::Expr, "-x.len() as i64"},
};

Ended parse_unary(Parser& p, Cursor& c, Restrictions r, Expr* out) {
  uint32_t begin = c.pos;
  if (peek_punct(p, c, "#") && !parse_outer_attrs(p, c, nullptr)) return Ended::Failed;
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Punct || (t->ch != '-' && t->ch != '!' && t->ch != '*' && t->ch != '&')) {
    Ended end = parse_postfix(p, c, r, out);
    if (end != Ended::Failed && out) out->range.begin = begin;  // the attributes are part of it
    return end;
  }
  DepthGuard guard(p, c);
  if (!guard.ok()) return Ended::Failed;
  ExprKind kind = ExprKind::Unary;
  if (t->ch == '&') {
    set(kind, ExprKind::Ref);
    bump(p, c);  // one `&` of a `&&` at a time: two borrows
    if (peek_ident(p, c, "raw")) {
      Cursor d = c;
      bump(p, d);
      if (eat_ident(p, d, "const") || eat_ident(p, d, "mut")) c = d;
    } else {
      eat_ident(p, c, "mut");
    }
  } else {
    bump(p, c);
  }
  if (parse_unary(p, c, struct_rule_of(r), nullptr) == Ended::Failed) return Ended::Failed;
  if (out) *out = Expr{kind, Range{begin, c.pos}};
  return Ended::Plain;
}

const GrammarExample kBinaryExamples[] = {
    {Rule::Expr, "a + b * c - d / e % f"},
    {Rule::Expr, "a << 1 | b & c ^ d >> 2"},
    {Rule::Expr, "a == b && c != d || e <= f && g >= h"},
    {Rule::Expr, "a < b"},
    {Rule::Expr, "x as u8 as char"},
    {Rule::Expr, "a = b = c"},
    {Rule::Expr, "a >>= 1"},
    {Rule::Expr, "v[i] += *x"},
    {Rule::Expr, "(a, b) = (b, a)"},
    {Rule::Expr, "a..b"},
    {Rule::Expr, "a..=b"},
    {Rule::Expr, ".."},
    {Rule::Expr, "a.."},
    {Rule::Expr, "..=b"},
    {Rule::Expr, "x = ..b"},
    {Rule::Expr, "a || || b"},
};

bool parse_binary(Parser& p, Cursor& c, Restrictions r, Prec min_prec, Expr* out) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  uint32_t begin = c.pos;
  Restrictions sub = operand_of(r);
  // A prefix range ends the expression: `..a = b` is no assignment.
  // A range end keeps the statement rule, as in the compiler: `..{ 1 } >> 2`
  // ends at the brace.
  Restrictions range_end = without_let(r);
  if (peek_punct(p, c, "..")) return parse_prefix_range(p, c, range_end, out) != Ended::Failed;
  Expr lhs;
  Ended end = parse_unary(p, c, r, &lhs);
  if (end == Ended::Failed) return false;
  // Whether a `let` is among the `&&` operands read so far (a right operand
  // of `&&` holds no `&&` itself, so its kind tells).
  bool has_let = lhs.kind == ExprKind::Let;
  BinOp op;
  while (end != Ended::BlockLike && peek_binop(p, c, &op) && op.prec >= min_prec) {
    // Conditions chain `let` with `&&` only; `(let x = a) = b` is no condition.
    bool and_op = op.text == "&&";
    if (has_let && !and_op)
      return fail_here(p, c, "a `let` condition can only be chained with `&&`");
    if (op.cls == OpClass::Cast)
      bump(p, c);
    else
      eat_punct(p, c, op.text);
    Restrictions rhs_rules = and_op ? sub : without_let(sub);
    Expr rhs;
    ExprKind kind = ExprKind::Binary;
    switch (op.cls) {
      case OpClass::Cast:
        set(kind, ExprKind::Cast);
        if (!parse_type_no_bounds(p, c, nullptr)) return false;
        break;
      case OpClass::Assign:
        set(kind, ExprKind::Assign);
        if (!parse_binary(p, c, rhs_rules, kPrecAssign, &rhs)) return false;  // right to left
        break;
      case OpClass::Range:
        set(kind, ExprKind::Range);
        if (can_begin_operand(p, c, r) && !parse_binary(p, c, range_end, kPrecOr, &rhs))
          return false;
        // Nothing binds to a range from the right: `a..b = c` is no assignment.
        if (out) *out = Expr{kind, Range{begin, c.pos}};
        return true;
      case OpClass::Compare:
      case OpClass::Left:
        if (!parse_binary(p, c, rhs_rules, static_cast<Prec>(op.prec + 1), &rhs)) return false;
        break;
    }
    has_let = has_let || (and_op && rhs.kind == ExprKind::Let);
    BinOp next;
    if (op.cls == OpClass::Compare && peek_binop(p, c, &next) && next.cls == op.cls)
      return fail_here(p, c, "comparison operators cannot be chained; add parentheses");
    lhs = Expr{kind, Range{begin, c.pos}};
  }
  if (out) *out = lhs;
  return true;
}

const GrammarExample kArmBodyExamples[] = {
    {Rule::ArmBody, "{ 1 }"},
    {Rule::ArmBody, "match x {}.len() + 1"},
    {Rule::ArmBody, "{}?"},
    {Rule::ArmBody, "S { a: 1 }"},
    {Rule::ArmBody, "async {} + 1"},
};

}  // namespace

bool is_block_like(ExprKind k) {
  switch (k) {
    case ExprKind::Block:
    case ExprKind::Unsafe:
    case ExprKind::Const:
    case ExprKind::TryBlock:
    case ExprKind::If:
    case ExprKind::Match:
    case ExprKind::Loop:
    case ExprKind::While:
    case ExprKind::For:
      return true;
    default:
      return false;
  }
}

const Token* peek_macro_group(const Parser& p, const Cursor& c) {
  const Token* g = peek(p, c);
  return g && g->kind == TokKind::Group && g->delim != Delim::None ? g : nullptr;
}

bool eat_macro_args(const Parser& p, Cursor& c, Delim* delim) {
  if (!is_op(p, c, "!")) return false;
  Cursor d = next_of(p, c);
  const Token* g = peek_macro_group(p, d);
  if (!g) return false;
  if (delim) *delim = g->delim;
  bump(p, d);
  c = d;
  return true;
}

bool parse_expr(Parser& p, Cursor& c, Expr* out, Restrictions r) {
  Expr e;
  if (!parse_binary(p, c, r, kPrecAssign, &e)) return false;
  observe(p, Rule::Expr, e.range, c.scope);
  if (out) *out = e;
  return true;
}

bool parse_arm_body(Parser& p, Cursor& c, Expr* out) {
  Restrictions body;
  body.stmt = true;
  return parse_expr(p, c, out, body);
}

bool parse_expr_list(Parser& p, Cursor& c, Vec<Expr>* out) {
  return parse_comma_list(p, c, out);
}

bool can_begin_expr(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t) return false;
  switch (t->kind) {
    case TokKind::Literal:
    case TokKind::Group:
      return true;
    case TokKind::Punct: {
      // Compound assignments, comparisons and `->` are operators, never a start.
      static constexpr StringView kStarts[] = {"!", "-",  "*",  "|",   "&",   "#",  "'",  "<",
                                               "||", "&&", "..", "...", "..=", "::", "<<"};
      const StringView op = peek_op(p, c);
      for (StringView s : kStarts)
        if (op == s) return true;
      return false;
    }
    case TokKind::Ident:
      break;
  }
  if (peek_path_segment(p, c)) return true;
  static constexpr StringView kExprKeywords[] = {
      "_",    "async", "break", "const",  "continue", "false", "for",   "if",   "let",
      "loop", "match", "move",  "return", "true",     "try",   "unsafe", "while", "yield"};
  for (StringView k : kExprKeywords)
    if (peek_ident(p, c, k)) return true;
  return false;
}

ExampleTables expr_examples() {
  static constexpr ExampleTable kTables[] = {
      {"parse_paren", kParenExamples, count_of(kParenExamples)},
      {"parse_array", kArrayExamples, count_of(kArrayExamples)},
      {"parse_struct_fields", kStructExamples, count_of(kStructExamples)},
      {"parse_closure", kClosureExamples, count_of(kClosureExamples)},
      {"parse_if", kIfExamples, count_of(kIfExamples)},
      {"parse_match", kMatchExamples, count_of(kMatchExamples)},
      {"parse_match_arms", kMatchArmsExamples, count_of(kMatchArmsExamples)},
      {"parse_loop", kLoopExamples, count_of(kLoopExamples)},
      {"parse_jump", kJumpExamples, count_of(kJumpExamples)},
      {"parse_path_expr", kPathExprExamples, count_of(kPathExprExamples)},
      {"parse_primary", kPrimaryExamples, count_of(kPrimaryExamples)},
      {"parse_postfix", kPostfixExamples, count_of(kPostfixExamples)},
      {"parse_unary", kUnaryExamples, count_of(kUnaryExamples)},
      {"parse_binary", kBinaryExamples, count_of(kBinaryExamples)},
      {"parse_arm_body", kArmBodyExamples, count_of(kArmBodyExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
