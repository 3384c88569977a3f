// Placeholder until statements and items land.
#include "syntax/syntax.h"

namespace vx {

bool parse_outer_attrs(Parser&, Cursor& c, Range* out) {
  if (out) *out = Range{c.pos, c.pos};
  return true;
}
bool parse_inner_attrs(Parser&, Cursor& c, Range* out) {
  if (out) *out = Range{c.pos, c.pos};
  return true;
}
bool parse_block_contents(Parser& p, Cursor& inner, Range* attrs, std::vector<Stmt>*) {
  if (attrs) *attrs = Range{inner.pos, inner.pos};
  while (!at_end(inner)) bump(p, inner);
  return true;
}
bool parse_block(Parser& p, Cursor& c) {
  if (!peek_group(p, c, Delim::Brace)) return fail_here(p, c, "expected `{`");
  bump(p, c);
  return true;
}
bool parse_stmt(Parser& p, Cursor& c, Stmt*) { return fail_here(p, c, "expected a statement"); }
bool parse_visibility(Parser&, Cursor&) { return true; }
bool parse_generics(Parser&, Cursor&) { return true; }
bool parse_where_clause(Parser&, Cursor&) { return true; }
bool parse_item(Parser& p, Cursor& c, Range*) { return fail_here(p, c, "expected an item"); }
bool can_begin_item(const Parser&, const Cursor&) { return false; }
bool parse_fn_item(Parser& p, Cursor& c, FnItem*) { return fail_here(p, c, "expected `fn`"); }
bool parse_file(Parser& p, Cursor& c) { return fail_here(p, c, "expected an item"); }

}  // namespace vx
