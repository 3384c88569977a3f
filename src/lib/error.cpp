/*
 * Builds single-message errors from a span or a range of trees, and writes each message of an
 * error as its own `compile_error!` call.
 */
#include "lib/error.h"

#include <utility>

namespace vx {

ParseError error_at(SpanId span, String text) {
  ParseError e;
  e.messages.push_back(ErrorMessage{std::move(text), span, span});
  return e;
}

ParseError error_over(const TokenBuf& buf, Range r, String text) {
  // An empty range has no first tree, and its `begin` may lie past the last token.
  if (r.empty()) return error_at(kCallSite, std::move(text));
  ParseError e;
  e.messages.push_back(
      ErrorMessage{std::move(text), buf[r.begin].span, buf[buf.last_tree(r)].span});
  return e;
}

void compile_error_tokens(const ParseError& err, TokenBuf& out) {
  Builder b(out);
  for (const ErrorMessage& m : err.messages) {
    b.span = m.start;
    tpl(b, "::core::compile_error!");
    b.open(Delim::Brace, m.end, m.end, m.end);
    b.span = m.end;
    b.string_literal(m.text);
    b.close();
  }
}

}  // namespace vx
