#include "select/select.h"

namespace vx {

bool kw::complete::peek(const Parser& p, const Cursor& c) { return peek_ident(p, c, "complete"); }

bool kw::complete::parse(Parser& p, Cursor& c, complete* out) {
  const Token* word = vx::peek(p, c);
  if (!expect_ident(p, c, "complete")) return false;
  if (out) out->span = word->span;
  return true;
}

namespace {

// The head of the arm being read: what its body is stored as.
struct CaseKind {
  enum Tag : uint8_t { Complete, Default, Normal };
  Tag tag = Normal;
  Range pat;     // Normal only
  Expr operand;  // Normal only
};

// The head: `complete`, `default`, or `pat = operand`. The words are tested
// first, so a pattern never begins with either.
bool parse_head(Parser& p, Cursor& c, const Select& s, CaseKind* kind) {
  if (kw::complete::peek(p, c)) {
    if (s.complete_body.present)
      return fail_here(p, c, "multiple `complete` cases found, only one allowed");
    set(kind->tag, CaseKind::Complete);
    return kw::complete::parse(p, c, nullptr);
  }
  if (peek_ident(p, c, "default")) {
    if (s.default_body.present)
      return fail_here(p, c, "multiple `default` cases found, only one allowed");
    set(kind->tag, CaseKind::Default);
    bump(p, c);
    return true;
  }
  return parse_pat(p, c, &kind->pat) && expect_op(p, c, "=") &&
         parse_expr(p, c, &kind->operand);
}

bool parse_arm(Parser& p, Cursor& c, Select& s) {
  CaseKind kind;
  Expr body;
  if (!parse_head(p, c, s, &kind) || !expect_punct(p, c, "=>") || !parse_arm_body(p, c, &body))
    return false;
  // Stricter than `match`, where every block-like body (`if`, loops,
  // `unsafe {}`) may end its arm: only a plain block or the last arm may go
  // without the comma, the arm syntax `select!` is documented with, so that
  // what it accepts does not grow with the expression grammar.
  if (is_plain_block(body) || at_end(c)) {
    eat_punct(p, c, ",");
  } else if (!expect_punct(p, c, ",")) {
    return false;
  }
  if (kind.tag == CaseKind::Normal) {
    s.operand_exprs.push_back(kind.operand);
    s.arm_handlers.push_back(ArmHandler{kind.pat, body});
  } else {
    (kind.tag == CaseKind::Complete ? s.complete_body : s.default_body) = OptionalExpr{true, body};
  }
  return true;
}

}  // namespace

bool parse_select(Parser& p, Cursor& c, Select* record) {
  while (!at_end(c))
    if (!parse_arm(p, c, *record)) return false;
  return true;
}

}  // namespace vx
