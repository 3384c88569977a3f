// `select!` and `select_biased!`: one arm grammar, one result enum, one
// expansion that differs between the two only by a shuffle of the pollers.
#pragma once

#include "syntax/syntax.h"
#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

namespace kw {

// The contextual keyword `complete`.
struct complete {
  // An identifier spelled exactly `complete`; consumes nothing.
  static bool peek(const Parser& p, const Cursor& c);
  // Consumes the word or fails with "expected `complete`".
  static bool parse(Parser& p, Cursor& c);
};

}  // namespace kw

struct ArmHandler {
  Range pat;
  Expr body;
};

struct Select {
  bool has_complete = false;
  Expr complete_body;
  bool has_default = false;
  Expr default_body;
  // Entry i of both lists is the i-th normal arm; `complete` and `default`
  // arms take no index.
  Vec<Expr> operand_exprs;
  Vec<ArmHandler> arm_handlers;
};

// The head of the arm being read; never stored.
struct CaseKind {
  enum Kind : uint8_t { Complete, Default, Normal };
  Kind kind = Normal;
  Range pat;     // Normal
  Expr operand;  // Normal
};

// Arms up to the end of input; `record` is a Select.
bool parse_select(Parser& p, Cursor& c, void* record);

// `enum $name < _0, .., > { _0(_0), .., Complete }`, the angle brackets left
// out when there are no normal arms. `names` receives `_0`..`_(n-1)`, which
// carry `span`.
void declare_result_enum(Builder& b, StringView name, SpanId name_span, uint32_t count,
                         bool with_complete, SpanId span, Vec<IndexedName>* names);

// `random` shuffles the pollers before every pass; without it arms are tried
// in source order.
ExpandResult select_inner(const TokenBuf& input, bool random, TokenBuf& out);
ExpandResult select(const TokenBuf& input, TokenBuf& out);
ExpandResult select_biased(const TokenBuf& input, TokenBuf& out);

}  // namespace vx
