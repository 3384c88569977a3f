// The grammar's entry points: any rule from any cursor, as tools, tests and
// the grammar examples start the parser.

#include "syntax/syntax.h"

namespace vx {

namespace {

// Maps a Rule value to the parse function behind it and gathers the result in one Node. parse_rule
// is the switch, parse_expr_rule serves the three expression rules and turns ExprNoStruct into a
// restriction, and parse_whole also rejects whatever the rule leaves unread.
bool parse_expr_rule(Parser& p, Cursor& c, Rule rule, Node* out) {
  Restrictions r;
  r.no_struct = rule == Rule::ExprNoStruct;
  Expr e;
  const bool ok = rule == Rule::ArmBody ? parse_arm_body(p, c, &e) : parse_expr(p, c, &e, r);
  if (ok && out) {
    out->range = e.range;
    set(out->expr, e.kind);
  }
  return ok;
}

}  // namespace

bool parse_rule(Parser& p, Cursor& c, Rule rule, Node* out) {
  Range* range = out ? &out->range : nullptr;
  // The rules that break out of the switch get no range parameter, so their range is built at the
  // end from this start, and only on success.
  const uint32_t begin = c.pos;
  bool ok = false;
  switch (rule) {
    case Rule::Expr:
    case Rule::ExprNoStruct:
    case Rule::ArmBody: return parse_expr_rule(p, c, rule, out);
    case Rule::Type: return parse_type(p, c, range);
    case Rule::TypeNoBounds: return parse_type_no_bounds(p, c, range);
    case Rule::Pat: return parse_pat(p, c, range);
    case Rule::PatNoAlt: return parse_pat_no_alt(p, c, range);
    case Rule::Item: return parse_item(p, c, range);
    case Rule::MatchArms: ok = parse_match_arms(p, c); break;
    case Rule::Stmt: ok = parse_stmt(p, c, nullptr); break;
    case Rule::Block: ok = parse_block_contents(p, c, nullptr, out ? &out->stmts : nullptr); break;
    case Rule::FnItem: ok = parse_fn_item(p, c, out ? &out->fn : nullptr); break;
    case Rule::File: ok = parse_file(p, c); break;
  }
  if (ok && range) *range = Range{begin, c.pos};
  return ok;
}

// The cursor comes by value, so the caller's own position stays put even on success.
bool parse_whole(Parser& p, Cursor c, Rule rule, Node* out) {
  return parse_rule(p, c, rule, out) && reject_leftover(p, c);
}

}  // namespace vx
