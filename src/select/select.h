// `select!` and `select_biased!`: one arm grammar, one result enum, one
// expansion that differs between the two only by a shuffle of the pollers.
#pragma once

#include "syntax/syntax.h"
#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// `pat = operand => body`: an arm that polls its operand.
struct SelectArm {
  Range pat;
  Expr operand;
  Expr body;
};

struct Select {
  // In source order, each with its variant of the result enum; the
  // `complete` and `default` arms take none.
  Vec<SelectArm> arms;
  bool has_complete = false;
  Expr complete_body;
  bool has_default = false;
  Expr default_body;
};

// Arms up to the end of input; `record` is a Select.
bool parse_select(Parser& p, Cursor& c, void* record);

// `random` shuffles the pollers before every pass; without it arms are tried
// in source order.
ExpandResult select_inner(const TokenBuf& input, bool random, TokenBuf& out);
ExpandResult select(const TokenBuf& input, TokenBuf& out);
ExpandResult select_biased(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
