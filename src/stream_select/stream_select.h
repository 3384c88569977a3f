// `stream_select!`: merges two or more streams into one that polls its live
// parts in a fresh random order on every call.
#pragma once

#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// Fewer than two operands is a success whose tokens are a `compile_error!`
// invocation.
ExpandResult stream_select(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
