/*
 * Expands a comma-separated list of expressions into one block that polls them all from a single
 * `poll_fn` closure and awaits it. Both macros start in open_with_bindings, which parses the
 * input, opens the block and writes the bindings; the names it collects are then walked in operand
 * order, once for the polls and once for the outputs. Text lands in `out` in call order, so the
 * steps cannot be rearranged, and the caller must close the brace left open.
 */
#include "join/join.h"

namespace vx {

bool parse_join(Parser& p, Cursor& c, Join* record) {
  return parse_expr_list(p, c, &record->operands);
}

void bind_operands(const TokenBuf& src, Vec<Expr>&& operands, SpanId span, Builder& b,
                   FutureBindings& out) {
  Vec<Expr> exprs = vx::move(operands);
  out.names.reserve(exprs.size());
  for (uint32_t i = 0; i < exprs.size(); ++i) {
    IndexedName name("_fut", i);
    // The second `let` shadows the future with a Pin to it, so later code cannot name the future
    // itself and move it; the `unsafe` rests on that. Operand 0 becomes `_fut0`, operand 1
    // `_fut1`.
    tpl(b,
        "let mut $name = __vexil_crate::future::maybe_done($expr);"
        "let mut $name = unsafe { __vexil_crate::Pin::new_unchecked(&mut $name) };",
        {Arg::ident("name", name.view(), span), Arg::trees("expr", src, exprs[i].range)});
    out.names.push_back(name);
  }
}

namespace {

// What the templates below write besides the operands' own trees, measured
// with one-token operands: the block and the closure around everything, then
// per operand its two bindings, its poll and its output (the names' digits
// grow the text a little at large counts).
constexpr OutputSize kJoinFixed{64, 160};
constexpr OutputSize kJoinPerOperand{70, 210};      // measured 65 trees, 189 bytes
constexpr OutputSize kTryJoinFixed{80, 210};
constexpr OutputSize kTryJoinPerOperand{140, 420};  // measured 133 trees, 373 bytes

// Opens the block and writes the operands' bindings into it.
ExpandResult open_with_bindings(const TokenBuf& input, OutputSize fixed, OutputSize per_operand,
                                Builder& b, FutureBindings& fb, TokenBuf& out) {
  Parser p(input);
  Join j;
  // Parsing comes before the first write, so a failed parse leaves no half-open group behind.
  if (!parse_whole_input(p, parse_join, &j)) return ExpandResult::failed(vx::move(p.error));
  // The count has to be read here, before bind_operands takes the operands away.
  reserve_output(out, input, fixed, per_operand, j.operands.size());
  b.open(Delim::Brace);
  bind_operands(input, vx::move(j.operands), kCallSite, b, fb);
  return ExpandResult::done();
}

Arg name_arg(const IndexedName& n) { return Arg::ident("name", n.view(), kCallSite); }

}  // namespace

ExpandResult join(const TokenBuf& input, TokenBuf& out) {
  FutureBindings fb;
  Builder b(out);
  const ExpandResult opened = open_with_bindings(input, kJoinFixed, kJoinPerOperand, b, fb, out);
  if (!opened.ok) return opened;
  tpl(b,
      "__vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut __all_done = true;");
  // `&=` does not short-circuit, so one pending future does not keep the later ones from being
  // polled in the same pass.
  for (const IndexedName& n : fb.names)
    tpl(b,
        "__all_done &= __vexil_crate::future::Future::poll($name.as_mut(), __cx).is_ready();",
        {name_arg(n)});
  tpl(b, "if __all_done { __vexil_crate::task::Poll::Ready((");
  // The comma after each output makes a single operand yield the tuple `(x,)`; with no operands
  // the result is `()`.
  for (const IndexedName& n : fb.names)
    tpl(b, "$name.as_mut().take_output().unwrap(),", {name_arg(n)});
  tpl(b,
      "  )) } else { __vexil_crate::task::Poll::Pending }"
      "}).await");
  b.close();
  return ExpandResult::done();
}

ExpandResult try_join(const TokenBuf& input, TokenBuf& out) {
  FutureBindings fb;
  Builder b(out);
  const ExpandResult opened =
      open_with_bindings(input, kTryJoinFixed, kTryJoinPerOperand, b, fb, out);
  if (!opened.ok) return opened;
  tpl(b,
      "#[allow(clippy::diverging_sub_expression)]"
      "__vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut __all_done = true;");
  // An error returns at once, so operands after the failed one are not polled in that pass.
  for (const IndexedName& n : fb.names)
    tpl(b,
        "if __vexil_crate::future::Future::poll($name.as_mut(), __cx).is_pending() {"
        "  __all_done = false;"
        "} else if $name.as_mut().output_mut().unwrap().is_err() {"
        "  #[allow(unreachable_code)]"
        "  return __vexil_crate::task::Poll::Ready(__vexil_crate::Err("
        "    $name.as_mut().take_output().unwrap().err().unwrap()));"
        "}",
        {name_arg(n)});
  tpl(b, "if __all_done { __vexil_crate::task::Poll::Ready(__vexil_crate::Ok((");
  // Reached only when no operand was pending or failed, so each output is present and is an Ok.
  for (const IndexedName& n : fb.names)
    tpl(b, "#[allow(unreachable_code)] $name.as_mut().take_output().unwrap().ok().unwrap(),",
        {name_arg(n)});
  tpl(b,
      "  ))) } else { __vexil_crate::task::Poll::Pending }"
      "}).await");
  b.close();
  return ExpandResult::done();
}

}  // namespace vx
