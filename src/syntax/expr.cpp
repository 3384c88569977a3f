// Placeholder until the expression grammar lands: an expression is every tree
// up to the next `,` of its scope.
#include "syntax/syntax.h"

namespace vx {

namespace {
bool until_comma(Parser& p, Cursor& c, Range* out) {
  uint32_t begin = c.pos;
  while (!at_end(c) && !peek_punct(p, c, ",")) bump(p, c);
  if (c.pos == begin) return fail_here(p, c, "expected an expression");
  if (out) *out = Range{begin, c.pos};
  return true;
}
}  // namespace

bool parse_expr(Parser& p, Cursor& c, Expr* out, unsigned) {
  Range r;
  if (!until_comma(p, c, &r)) return false;
  out->range = r;
  out->kind = (r.end - r.begin == 1 && p.buf[r.begin].kind == TokKind::Ident) ? ExprKind::Path
                                                                             : ExprKind::Call;
  return true;
}
bool parse_arm_body(Parser& p, Cursor& c, Expr* out) { return parse_expr(p, c, out, kExprStmt); }
bool parse_expr_list(Parser& p, Cursor& c, std::vector<Expr>* out) {
  while (!at_end(c)) {
    Expr e;
    if (!parse_expr(p, c, &e)) return false;
    out->push_back(e);
    if (!at_end(c) && !expect_punct(p, c, ",")) return false;
  }
  return true;
}
bool can_begin_expr(const Parser&, const Cursor& c) { return !at_end(c); }
bool parse_path(Parser& p, Cursor& c, PathStyle, Range* out) { return until_comma(p, c, out); }
bool parse_qpath(Parser& p, Cursor& c, PathStyle, Range* out) { return until_comma(p, c, out); }
bool parse_generic_args(Parser& p, Cursor& c) { return until_comma(p, c, nullptr); }
bool parse_type(Parser& p, Cursor& c, Range* out) { return until_comma(p, c, out); }
bool parse_type_no_bounds(Parser& p, Cursor& c, Range* out) { return until_comma(p, c, out); }
bool parse_bounds(Parser& p, Cursor& c) { return until_comma(p, c, nullptr); }

}  // namespace vx
