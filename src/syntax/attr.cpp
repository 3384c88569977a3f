// Attributes: `#` and a bracket group, with `!` between for an inner one.
// Their contents are the compiler's to check; we only find where they end.
#include "syntax/syntax.h"

namespace vx {

namespace {

bool peek_outer_attr(const Parser& p, const Cursor& c) {
  return peek_punct_char(p, c, '#') && peek_group(p, next_of(p, c), Delim::Bracket);
}

// `#` and its bracket group.
void bump_outer_attr(const Parser& p, Cursor& c) {
  bump(p, c);
  bump(p, c);
}

bool peek_inner_attr(const Parser& p, const Cursor& c) {
  if (!peek_punct_char(p, c, '#')) return false;
  Cursor d = next_of(p, c);
  return eat_punct(p, d, "!") && peek_group(p, d, Delim::Bracket);
}

}  // namespace

bool parse_outer_attrs(Parser& p, Cursor& c, Range* out) {
  uint32_t begin = c.pos;
  for (;;) {
    if (peek_outer_attr(p, c)) {
      bump_outer_attr(p, c);
    } else if (peek_inner_attr(p, c)) {
      return fail_here(p, c, "an inner attribute is not permitted in this context");
    } else {
      break;
    }
  }
  if (out) *out = Range{begin, c.pos};
  return true;
}

Cursor past_outer_attrs(const Parser& p, Cursor c) {
  while (peek_outer_attr(p, c)) bump_outer_attr(p, c);
  return c;
}

Range parse_inner_attrs(const Parser& p, Cursor& c) {
  uint32_t begin = c.pos;
  while (peek_inner_attr(p, c)) {
    bump(p, c);
    bump(p, c);
    bump(p, c);
  }
  return Range{begin, c.pos};
}

}  // namespace vx
