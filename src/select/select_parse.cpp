#include "select/select.h"

namespace vx {

namespace kw {

bool complete::peek(const Parser& p, const Cursor& c) { return peek_ident(p, c, "complete"); }

bool complete::parse(Parser& p, Cursor& c) {
  if (!peek(p, c)) return fail_here(p, c, "expected `complete`");
  bump(p, c);
  return true;
}

}  // namespace kw

namespace {

// The head: `complete`, `default`, or `pat = operand`. The keyword tests come
// first, so a pattern can never begin with either word.
bool parse_head(Parser& p, Cursor& c, const Select& s, CaseKind* head) {
  if (kw::complete::peek(p, c)) {
    if (s.has_complete)
      return fail_here(p, c, "multiple `complete` cases found, only one allowed");
    kw::complete::parse(p, c);
    head->kind = CaseKind::Complete;
    return true;
  }
  if (peek_ident(p, c, "default")) {
    if (s.has_default) return fail_here(p, c, "multiple `default` cases found, only one allowed");
    bump(p, c);
    head->kind = CaseKind::Default;
    return true;
  }
  head->kind = CaseKind::Normal;
  return parse_pat(p, c, &head->pat) && expect_op(p, c, "=") &&
         parse_expr(p, c, &head->operand);
}

bool parse_arm(Parser& p, Cursor& c, Select& s) {
  CaseKind head;
  Expr body;
  if (!parse_head(p, c, s, &head) || !expect_punct(p, c, "=>") || !parse_arm_body(p, c, &body))
    return false;
  // As after a match arm: a plain block or the last arm may omit the comma.
  if (is_plain_block(body) || at_end(c)) {
    eat_punct(p, c, ",");
  } else if (!expect_punct(p, c, ",")) {
    return false;
  }
  switch (head.kind) {
    case CaseKind::Complete:
      s.has_complete = true;
      s.complete_body = body;
      break;
    case CaseKind::Default:
      s.has_default = true;
      s.default_body = body;
      break;
    case CaseKind::Normal:
      s.operand_exprs.push_back(head.operand);
      s.arm_handlers.push_back(ArmHandler{head.pat, body});
      break;
  }
  return true;
}

}  // namespace

bool parse_select(Parser& p, Cursor& c, void* record) {
  auto& s = *static_cast<Select*>(record);
  while (!at_end(c))
    if (!parse_arm(p, c, s)) return false;
  return true;
}

}  // namespace vx
