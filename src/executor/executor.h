// The async test attribute: `#[test] async fn` becomes a plain test whose
// body runs on the test-support crate's blocking executor.
#pragma once

#include "tokens/token.h"

namespace vx {

inline constexpr bool kTestBuilt = true;

// `args`: the attribute's arguments; `item`: the annotated item.
void test(const TokenBuf& args, const TokenBuf& item, TokenBuf& out);

}  // namespace vx
