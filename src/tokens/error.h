// The engine's one error value: a message over a range of the input. It lies
// below the parser, which makes it, and the macro families, which return it.
#pragma once

#include "tokens/token.h"

namespace vx {

struct ParseError {
  String text;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

ParseError error_at(SpanId span, String text);
// Spans the first to the last tree of `r`; the call site when `r` is empty.
ParseError error_over(const TokenBuf& buf, Range r, String text);

// What every macro family returns: either its tokens are in the output
// buffer, or `error` replaces the whole expansion.
struct ExpandResult {
  bool ok = true;
  ParseError error;

  static ExpandResult done() { return {}; }
  static ExpandResult failed(ParseError e) { return ExpandResult{false, vx::move(e)}; }
};

}  // namespace vx
