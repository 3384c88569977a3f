// `stream_select!`.
#pragma once

#include "lib/error.h"
#include "tokens/token.h"

namespace vx {

inline constexpr bool kStreamSelectBuilt = false;

// The expansion, or false with the parser's error in `err`.
bool stream_select(const TokenBuf& input, TokenBuf& out, ParseError* err);

}  // namespace vx
