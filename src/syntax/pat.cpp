// Placeholder until the pattern grammar lands.
#include "syntax/syntax.h"

namespace vx {

bool parse_pat(Parser& p, Cursor& c, Range* out) {
  uint32_t begin = c.pos;
  if (at_end(c)) return fail_here(p, c, "expected a pattern");
  bump(p, c);
  *out = Range{begin, c.pos};
  return true;
}
bool parse_pat_no_alt(Parser& p, Cursor& c, Range* out) { return parse_pat(p, c, out); }

}  // namespace vx
