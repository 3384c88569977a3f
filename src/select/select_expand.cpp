#include "select/select.h"

namespace vx {

namespace {

// Source text of the panic's string literal. The backslash before the line
// feed continues the string, so the message reads as one line at run time.
constexpr StringView kNoCompleteLiteral =
    "\"all futures in select! were completed, \\\n"
    "                    but no `complete =>` handler was provided\"";

// The poller type, written once for the arm locals and once for the loop.
constexpr StringView kPollerFn =
    "dyn FnMut(&mut __vexil_crate::task::Context<'_>)"
    " -> __vexil_crate::Option<__vexil_crate::task::Poll<_>>";

// What the templates write besides the arms' own trees, measured with
// one-token patterns, operands and bodies: the enum, the poll closure and the
// final match, then per arm its variant, binding, poller and match arm.
constexpr OutputSize kSelectFixed{200, 650};
constexpr OutputSize kSelectPerArm{180, 480};  // measured 168 trees, 433 bytes

// `enum $enum < _0, .., > { _0(_0), .., Complete }`, the angle brackets left
// out when no arm polls. `names` receives `_0`..`_(n-1)`.
void declare_result_enum(Builder& b, const Arg& en, uint32_t count, bool with_complete,
                         Vec<IndexedName>* names) {
  names->reserve(count);
  for (uint32_t i = 0; i < count; ++i) names->emplace_back("_", i);

  tpl(b, "enum $enum", {en});
  // One type parameter per arm, so no output type is ever named; an enum
  // without parameters prints no `< >` at all.
  if (count != 0) {
    tpl(b, "<");
    for (const IndexedName& n : *names) tpl(b, "$v,", {Arg::ident("v", n.view(), kCallSite)});
    tpl(b, ">");
  }
  tpl(b, "{");
  for (const IndexedName& n : *names) tpl(b, "$v($v),", {Arg::ident("v", n.view(), kCallSite)});
  if (with_complete) tpl(b, "Complete");
  tpl(b, "}");
}

struct ArmNames {
  Arg variant;
  Arg place;
};

// Path operands are polled in place; any other operand is first moved into a
// local named after its variant.
void emit_bindings(Builder& b, const TokenBuf& in, const Select& s,
                   const Vec<IndexedName>& names, Vec<ArmNames>& arms) {
  for (uint32_t i = 0; i < names.size(); ++i) {
    const Expr& operand = s.operand_exprs[i];
    const Arg variant = Arg::ident("variant", names[i].view(), kCallSite);
    const Arg op = Arg::trees("operand", in, operand.range);
    if (is_path_expr(operand)) {
      // The user's variable is polled through `&mut`, so it must be fused
      // and Unpin.
      tpl(b,
          "__vexil_crate::async_await::assert_fused_future(&$operand);"
          "__vexil_crate::async_await::assert_unpin(&$operand);",
          {op});
      arms.push_back(ArmNames{variant, Arg::trees("place", in, operand.range)});
    } else {
      tpl(b, "let mut $variant = $operand;", {variant, op});
      arms.push_back(ArmNames{variant, Arg::ident("place", names[i].view(), kCallSite)});
    }
  }
}

void emit_poller(Builder& b, const ArmNames& arm, const Arg& en) {
  tpl(b,
      "let mut $variant = |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut $place = unsafe { __vexil_crate::Pin::new_unchecked(&mut $place) };"
      "  if __vexil_crate::future::FusedFuture::is_terminated(&$place) { __vexil_crate::None }"
      "  else { __vexil_crate::Some("
      "    __vexil_crate::future::FutureExt::poll_unpin(&mut $place, __cx,).map($enum::$variant)) }"
      "};"
      "let $variant: &mut",
      {arm.variant, arm.place, en});
  tpl(b, kPollerFn);
  tpl(b, "= &mut $variant;", {arm.variant});
}

}  // namespace

ExpandResult select_inner(const TokenBuf& input, bool random, TokenBuf& out) {
  Parser p(input);
  Select s;
  if (!parse_whole_input(p, parse_select, &s)) return ExpandResult::failed(vx::move(p.error));
  const uint32_t count = static_cast<uint32_t>(s.operand_exprs.size());
  const Arg en = Arg::ident("enum", "__PrivResult", kCallSite);

  reserve_output(out, input, kSelectFixed, kSelectPerArm, count);
  Builder b(out);
  b.open(Delim::Brace);
  Vec<IndexedName> names;
  declare_result_enum(b, en, count, s.complete_body.present, &names);

  // Bound `mut` so that an arm's `ref mut` pattern can borrow the outcome.
  tpl(b, "let mut __select_result = {");
  Vec<ArmNames> arms;
  arms.reserve(names.size());
  emit_bindings(b, input, s, names, arms);

  tpl(b,
      "let mut __poll_fn = |__cx: &mut __vexil_crate::task::Context<'_>| {"
      "  let mut __any_polled = false;");
  for (const ArmNames& arm : arms) emit_poller(b, arm, en);

  tpl(b, "let mut __select_arr = [");
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (i != 0) tpl(b, ",");
    tpl(b, "$v", {Arg::ident("v", names[i].view(), kCallSite)});
  }
  tpl(b, "];");
  if (random) tpl(b, "__vexil_crate::async_await::shuffle(&mut __select_arr);");

  tpl(b,
      "for poller in &mut __select_arr {"
      "  let poller: &mut &mut");
  tpl(b, kPollerFn);
  tpl(b,
      "  = poller;"
      "  match poller(__cx) {"
      "    __vexil_crate::Some(x @ __vexil_crate::task::Poll::Ready(_)) => return x,"
      "    __vexil_crate::Some(__vexil_crate::task::Poll::Pending) => { __any_polled = true; }"
      "    __vexil_crate::None => {}"
      "  }"
      "}"
      "if !__any_polled {");
  if (s.complete_body.present) {
    tpl(b, "__vexil_crate::task::Poll::Ready($enum::Complete)", {en});
  } else {
    tpl(b, "panic!(");
    b.literal(kNoCompleteLiteral);
    tpl(b, ")");
  }
  tpl(b,
      "} else { __vexil_crate::task::Poll::Pending }"
      "};");  // end of __poll_fn

  if (s.default_body.present) {
    tpl(b,
        "__poll_fn(&mut __vexil_crate::task::Context::from_waker("
        "  __vexil_crate::task::noop_waker_ref()))");
  } else {
    tpl(b, "__vexil_crate::future::poll_fn(__poll_fn).await");
  }
  tpl(b, "};");  // end of __select_result

  tpl(b, "match __select_result {");
  if (s.default_body.present) tpl(b, "__vexil_crate::task::Poll::Ready(mut result) => match result {");
  for (uint32_t i = 0; i < names.size(); ++i) {
    const ArmHandler& h = s.arm_handlers[i];
    tpl(b, "$enum::$variant($pat) => $body,",
        {en, arms[i].variant, Arg::trees("pat", input, h.pat),
         Arg::trees("body", input, h.body.range)});
  }
  if (s.complete_body.present)
    tpl(b, "$enum::Complete => { $body },",
        {en, Arg::trees("body", input, s.complete_body.expr.range)});
  if (s.default_body.present)
    tpl(b, "}, _ => $body", {Arg::trees("body", input, s.default_body.expr.range)});
  tpl(b, "}");
  b.close();
  return ExpandResult::done();
}

ExpandResult select(const TokenBuf& input, TokenBuf& out) { return select_inner(input, true, out); }
ExpandResult select_biased(const TokenBuf& input, TokenBuf& out) {
  return select_inner(input, false, out);
}

}  // namespace vx
