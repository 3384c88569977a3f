/*
 * Builds error values; a range takes its start from the first tree and its end from the last one.
 */
#include "tokens/error.h"

namespace vx {

ParseError error_at(SpanId span, String text) {
  return ParseError{vx::move(text), span, span};
}

ParseError error_over(const TokenBuf& buf, Range r, String text) {
  if (r.empty()) return error_at(kCallSite, vx::move(text));
  return ParseError{vx::move(text), buf[r.begin].span, buf[buf.last_tree(r)].span};
}

}  // namespace vx
