// The tokens that report an error: what the entry returns in place of an
// expansion that failed.
#pragma once

#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// `::core::compile_error!{ "text" }`: path and `!` at `start`, braces and
// literal at `end`.
void compile_error_tokens(const ParseError& err, TokenBuf& out);

}  // namespace vx
