// The one error value of the engine and the tokens that report it.
#pragma once

#include "tokens/token.h"

namespace vx {

struct ErrorMessage {
  String text;
  SpanId start = kCallSite;
  SpanId end = kCallSite;
};

// Holds exactly one message in everything the engine creates.
struct ParseError {
  Vec<ErrorMessage> messages;
};

ParseError error_at(SpanId span, String text);
// Spans the first to the last tree of `r`; the call site when `r` is empty.
ParseError error_over(const TokenBuf& buf, Range r, String text);

// `::core::compile_error!{ "text" }` for each message: path and `!` at
// `start`, braces and literal at `end`.
void compile_error_tokens(const ParseError& err, TokenBuf& out);

}  // namespace vx
