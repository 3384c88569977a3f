#include "select/select.h"

namespace vx {

namespace {

enum class ArmKind : uint8_t { Normal, Complete, Default };

// The head: `complete`, `default`, or `pat = operand`. The words are tested
// first, so a pattern never begins with either.
bool parse_head(Parser& p, Cursor& c, const Select& s, ArmKind* kind, SelectArm* arm) {
  const bool complete = peek_ident(p, c, "complete");
  if (complete || peek_ident(p, c, "default")) {
    if (complete ? s.has_complete : s.has_default)
      return fail_here(p, c,
                       complete ? "multiple `complete` cases found, only one allowed"
                                : "multiple `default` cases found, only one allowed");
    bump(p, c);
    *kind = complete ? ArmKind::Complete : ArmKind::Default;
    return true;
  }
  *kind = ArmKind::Normal;
  return parse_pat(p, c, &arm->pat) && expect_op(p, c, "=") && parse_expr(p, c, &arm->operand);
}

bool parse_arm(Parser& p, Cursor& c, Select& s) {
  ArmKind kind = ArmKind::Normal;
  SelectArm arm;
  if (!parse_head(p, c, s, &kind, &arm) || !expect_punct(p, c, "=>") ||
      !parse_arm_body(p, c, &arm.body))
    return false;
  // Stricter than `match`, where every block-like body (`if`, loops,
  // `unsafe {}`) may end its arm: only a plain block or the last arm may go
  // without the comma, the arm syntax `select!` is documented with, so that
  // what it accepts does not grow with the expression grammar.
  if (is_plain_block(arm.body) || at_end(c)) {
    eat_punct(p, c, ",");
  } else if (!expect_punct(p, c, ",")) {
    return false;
  }
  switch (kind) {
    case ArmKind::Complete:
      s.has_complete = true;
      s.complete_body = arm.body;
      break;
    case ArmKind::Default:
      s.has_default = true;
      s.default_body = arm.body;
      break;
    case ArmKind::Normal:
      s.arms.push_back(arm);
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
