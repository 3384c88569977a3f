// `stream_select!`: merges two or more streams into one that polls its live
// parts in a fresh random order on every call.
#pragma once

#include "lib/error.h"
#include "tokens/token.h"

namespace vx {

inline constexpr bool kStreamSelectBuilt = true;

// The expansion, or false with the parser's error in `err`. Fewer than two
// operands is a success whose tokens are a `compile_error!` invocation.
bool stream_select(const TokenBuf& input, TokenBuf& out, ParseError* err);

}  // namespace vx
