#include "tokens/error.h"

#include <utility>

namespace vx {

ParseError error_at(SpanId span, String text) {
  return ParseError{std::move(text), span, span};
}

ParseError error_over(const TokenBuf& buf, Range r, String text) {
  if (r.empty()) return error_at(kCallSite, std::move(text));
  return ParseError{std::move(text), buf[r.begin].span, buf[buf.last_tree(r)].span};
}

}  // namespace vx
