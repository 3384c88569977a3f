#include "join/join.h"

#include <utility>

#include "lib/error.h"

namespace vx {

bool parse_join(Parser& p, Cursor& c, void* record) {
  return parse_expr_list(p, c, &static_cast<Join*>(record)->operands);
}

void bind_operands(const TokenBuf& src, std::vector<Expr>&& operands, SpanId span, Builder& b,
                   FutureBindings& out) {
  std::vector<Expr> exprs = std::move(operands);
  out.bindings.reserve(exprs.size());
  out.names.reserve(exprs.size());
  for (uint32_t i = 0; i < exprs.size(); ++i) {
    IndexedName name("_fut", i);
    uint32_t begin = b.size();
    tpl(b,
        "let mut $name = __vexil_crate::future::maybe_done($expr);"
        "let mut $name = unsafe { __vexil_crate::Pin::new_unchecked(&mut $name) };",
        {Arg::ident("name", name.view(), span), Arg::trees("expr", src, exprs[i].range)});
    out.bindings.push_back(Range{begin, b.size()});
    out.names.push_back(name);
  }
}

namespace {

// Opens the block and writes the operands' bindings into it; on a parse
// failure writes the error instead. `per_operand` sizes the output up front:
// a large expansion then grows its buffer once instead of by doubling.
bool open_with_bindings(const TokenBuf& input, uint32_t per_operand, Builder& b,
                        FutureBindings& fb, TokenBuf& out) {
  Parser p(input);
  Join j;
  if (!parse_whole_input(p, parse_join, &j)) {
    compile_error_tokens(p.error, out);
    return false;
  }
  out.toks.reserve(input.size() + 32 + per_operand * j.operands.size());
  out.text.reserve(input.text.size() + 64 + 3 * per_operand * j.operands.size());
  b.open(Delim::Brace);
  bind_operands(input, std::move(j.operands), kCallSite, b, fb);
  return true;
}

Arg name_arg(const IndexedName& n) { return Arg::ident("name", n.view(), kCallSite); }

}  // namespace

void join(const TokenBuf& input, TokenBuf& out) {
  FutureBindings fb;
  Builder b(out);
  if (!open_with_bindings(input, 70, b, fb, out)) return;
  tpl(b,
      "__vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut __all_done = true;");
  for (const IndexedName& n : fb.names)
    tpl(b,
        "__all_done &= __vexil_crate::future::Future::poll($name.as_mut(), __cx).is_ready();",
        {name_arg(n)});
  tpl(b, "if __all_done { __vexil_crate::task::Poll::Ready((");
  for (const IndexedName& n : fb.names)
    tpl(b, "$name.as_mut().take_output().unwrap(),", {name_arg(n)});
  tpl(b,
      "  )) } else { __vexil_crate::task::Poll::Pending }"
      "}).await");
  b.close();
}

void try_join(const TokenBuf& input, TokenBuf& out) {
  FutureBindings fb;
  Builder b(out);
  if (!open_with_bindings(input, 140, b, fb, out)) return;
  tpl(b,
      "#[allow(clippy::diverging_sub_expression)]"
      "__vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut __all_done = true;");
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
  for (const IndexedName& n : fb.names)
    tpl(b, "#[allow(unreachable_code)] $name.as_mut().take_output().unwrap().ok().unwrap(),",
        {name_arg(n)});
  tpl(b,
      "  ))) } else { __vexil_crate::task::Poll::Pending }"
      "}).await");
  b.close();
}

}  // namespace vx
