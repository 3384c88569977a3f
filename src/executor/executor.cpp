#include "executor/executor.h"

#include "syntax/syntax.h"

namespace vx {

ExpandResult executor::test(const TokenBuf& args, const TokenBuf& item, TokenBuf& out) {
  if (args.size() != 0)
    return ExpandResult::failed(error_over(args, Range{0, args.size()}, "invalid argument"));
  Parser p(item);
  FnItem fn;
  if (!parse_whole_input(p, parse_fn_item, &fn)) return ExpandResult::failed(vx::move(p.error));
  if (fn.async_tok == kNoToken)
    return ExpandResult::failed(
        error_at(item[fn.fn_tok].span, "Only async functions are supported"));

  // The call is spanned by the body's last statement, so that a type error in
  // the test's value points there.
  SpanId first = kCallSite, last = kCallSite;
  if (!fn.stmts.empty()) {
    Range r = fn.stmts.back().range;
    first = item[r.begin].span;
    // The last tree as it prints back: a trailing empty invisible group
    // prints as nothing.
    last = item[item.last_tree(r, is_empty_invisible)].span;
  }

  // `$body`: the body's braces around its statements, inner attributes left out.
  const Token& body = item[fn.body];
  TokenBuf async_body;
  Builder ab(async_body);
  ab.open(Delim::Brace, body.span, body.open, body.close);
  ab.splice(item, Range{fn.inner_attrs.end, fn.body + body.skip});
  ab.close();

  Builder b(out);
  tpl(b, "#[::core::prelude::v1::test]");
  b.splice(item, Range{fn.range.begin, fn.async_tok});
  b.splice(item, Range{fn.async_tok + item[fn.async_tok].skip, fn.body});
  b.open(Delim::Brace, body.span, body.open, body.close);
  b.splice(item, fn.inner_attrs);
  b.span = first;
  tpl(b, "::vexil_test::__private");
  b.span = last;
  tpl(b, "::block_on(async $body)", {Arg::all("body", async_body)});
  b.close();
  return ExpandResult::done();
}

}  // namespace vx
