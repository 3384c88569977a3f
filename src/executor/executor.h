// The async test attribute.
#pragma once

#include "tokens/token.h"

namespace vx {

inline constexpr bool kTestBuilt = false;

// `args`: the attribute's arguments; `item`: the annotated item.
void test(const TokenBuf& args, const TokenBuf& item, TokenBuf& out);

}  // namespace vx
