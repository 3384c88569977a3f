// The async test attribute: `#[test] async fn` becomes a plain test whose
// body runs on the test-support crate's blocking executor.
#pragma once

#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {
namespace executor {

// `args`: the attribute's arguments; `item`: the annotated item.
ExpandResult test(const TokenBuf& args, const TokenBuf& item, TokenBuf& out);

}  // namespace executor
}  // namespace vx
