// `join!` and `try_join!`: one grammar, one future binding, two templates.
#pragma once

#include "syntax/syntax.h"
#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

struct Join {
  Vec<Expr> operands;
};

// Operands separated by `,`, a trailing `,` allowed.
bool parse_join(Parser& p, Cursor& c, Join* record);

// The bindings themselves are written straight into the output; what is kept
// is each one's name.
struct FutureBindings {
  Vec<IndexedName> names;
};

// `let mut _futI = maybe_done($expr); let mut _futI = unsafe { Pin::new_unchecked(&mut _futI) };`
// for each operand, written straight into `b`'s buffer.
void bind_operands(const TokenBuf& src, Vec<Expr>&& operands, SpanId span, Builder& b,
                   FutureBindings& out);

ExpandResult join(const TokenBuf& input, TokenBuf& out);
ExpandResult try_join(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
