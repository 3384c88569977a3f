// `select!` and `select_biased!`: one arm grammar, one result enum, one
// expansion that differs between the two only by a shuffle of the pollers.
#pragma once

#include "syntax/syntax.h"
#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// The body of a `complete` or `default` arm, which the input may leave out.
struct OptionalExpr {
  bool present = false;
  Expr expr;
};

// What a normal arm does with its operand's output: `pat => body`.
struct ArmHandler {
  Range pat;
  Expr body;
};

// The parsed input. Entry i of `operand_exprs` and of `arm_handlers` belongs
// to the i-th normal arm in source order, which is also the index of its
// variant in the result enum; the `complete` and `default` arms take none.
struct Select {
  OptionalExpr complete_body;
  OptionalExpr default_body;
  Vec<Expr> operand_exprs;
  Vec<ArmHandler> arm_handlers;
};

// Arms up to the end of input.
bool parse_select(Parser& p, Cursor& c, Select* record);

namespace kw {

// The word that heads a `complete` arm. It is no Rust keyword, so it is read
// only where a select! arm begins; anywhere else it is a plain identifier.
struct complete {
  SpanId span = kCallSite;  // the identifier it was read from

  // The identifier `complete` is next (a raw `r#complete` is not).
  static bool peek(const Parser& p, const Cursor& c);
  // Reads the word into `out` (which may be null) or fails with
  // "expected `complete`" at the current token.
  static bool parse(Parser& p, Cursor& c, complete* out);
};

}  // namespace kw

// `random` shuffles the pollers before every pass; without it arms are tried
// in source order.
ExpandResult select_inner(const TokenBuf& input, bool random, TokenBuf& out);
ExpandResult select(const TokenBuf& input, TokenBuf& out);
ExpandResult select_biased(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
