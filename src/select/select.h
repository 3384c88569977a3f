// `select!` and `select_biased!`.
#pragma once

#include "tokens/token.h"

namespace vx {

inline constexpr bool kSelectBuilt = false;

void select(const TokenBuf& input, TokenBuf& out);
void select_biased(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
