#include "stream_select/stream_select.h"

#include "syntax/syntax.h"

namespace vx {

namespace {

// The names that belong to operand k.
struct OperandNames {
  IndexedName param;  // `_k`: type parameter and variant
  IndexedName field;  // `__k`: the field, bound by reference in `poll_next`
  IndexedName ended;  // `___k`: operand k ended during this call
  uint32_t index;     // tuple-field position in `size_hint`
  explicit OperandNames(uint32_t k) : param("_", k), field("__", k), ended("___", k), index(k) {}
};

// Emits `body` once per operand, with `sep` between consecutive bodies.
void each(Builder& b, const Vec<OperandNames>& names, const char* body,
          const char* sep = "") {
  for (size_t k = 0; k < names.size(); ++k) {
    if (k != 0) tpl(b, sep);
    const OperandNames& n = names[k];
    tpl(b, body,
        {Arg::ident("param", n.param.view(), kCallSite),
         Arg::ident("field", n.field.view(), kCallSite),
         Arg::ident("ended", n.ended.view(), kCallSite)});
  }
}

// `impl<ITEM, _0, ..> Stream for $ty<_0, ..> where _k: Stream<Item = ITEM> + Unpin, ..`
void stream_impl_head(Builder& b, const Vec<OperandNames>& names, const char* ty) {
  tpl(b, "impl<ITEM,");
  each(b, names, "$param", ",");
  tpl(b, "> __vexil_crate::stream::Stream for");
  b.ident(ty);
  tpl(b, "<");
  each(b, names, "$param", ",");
  tpl(b, "> where");
  each(b, names,
       "$param: __vexil_crate::stream::Stream<Item = ITEM> + ::std::marker::Unpin,");
}

void poll_next_signature(Builder& b) {
  tpl(b,
      "fn poll_next(mut self: ::std::pin::Pin<&mut Self>,"
      "             cx: &mut __vexil_crate::task::Context<'_>)"
      "  -> __vexil_crate::task::Poll<Option<Self::Item>>");
}

// What the templates write besides the operands' own trees, measured with
// one-token operands: the two types, their impls and the value, then per
// operand its parameter, variant, field, poll and size-hint lines.
constexpr OutputSize kStreamSelectFixed{400, 1000};
constexpr OutputSize kStreamSelectPerOperand{240, 480};  // measured 231 trees, 430 bytes

void emit(const TokenBuf& input, const Vec<Expr>& operands,
          const Vec<OperandNames>& names, TokenBuf& out) {
  reserve_output(out, input, kStreamSelectFixed, kStreamSelectPerOperand, operands.size());
  Builder b(out);
  b.open(Delim::Brace);

  tpl(b, "#[derive(Debug)] struct StreamSelect<");
  each(b, names, "$param", ",");
  tpl(b, ">(");
  each(b, names, "Option<$param>", ",");
  tpl(b, ");");

  tpl(b, "enum StreamEnum<");
  each(b, names, "$param", ",");
  tpl(b, "> {");
  each(b, names, "$param($param)", ",");
  tpl(b, ", None, }");

  stream_impl_head(b, names, "StreamEnum");
  tpl(b, "{ type Item = ITEM;");
  poll_next_signature(b);
  tpl(b, "{ match self.get_mut() {");
  each(b, names, "Self::$param($param) => ::std::pin::Pin::new($param).poll_next(cx)", ",");
  tpl(b, ", Self::None => panic!(\"StreamEnum::None should never be polled!\"), } } }");

  stream_impl_head(b, names, "StreamSelect");
  tpl(b, "{ type Item = ITEM;");
  poll_next_signature(b);
  tpl(b, "{ let Self(");
  each(b, names, "ref mut $field", ",");
  tpl(b, ") = self.get_mut();");
  each(b, names, "let mut $ended = false;");
  tpl(b,
      "let mut any_pending = false;"
      "{ let mut stream_array = [");
  each(b, names, "$field.as_mut().map(|f| StreamEnum::$param(f)).unwrap_or(StreamEnum::None)",
       ",");
  // The loop borrows the array rather than consuming it, so that the first
  // arm may drop the operands that ended earlier in this call before it
  // returns; a consuming iterator would keep every field borrowed until then.
  tpl(b,
      "]; __vexil_crate::async_await::shuffle(&mut stream_array);"
      "for s in stream_array.iter_mut() {"
      "  if let StreamEnum::None = s { continue; } else {"
      "    match __vexil_crate::stream::Stream::poll_next(::std::pin::Pin::new(s), cx) {"
      "      r @ __vexil_crate::task::Poll::Ready(Some(_)) => {");
  // An ended stream must never be polled again, even when another yields.
  each(b, names, "if $ended { *$field = None; }");
  tpl(b,
      "        return r; },"
      "      __vexil_crate::task::Poll::Pending => { any_pending = true; },"
      "      __vexil_crate::task::Poll::Ready(None) => { match s {");
  each(b, names, "StreamEnum::$param(_) => { $ended = true; }", ",");
  tpl(b,
      "        , StreamEnum::None => panic!(\"StreamEnum::None should never be polled!\"),"
      "      } },"
      "} } } }");
  each(b, names, "if $ended { *$field = None; }");
  tpl(b,
      "if any_pending { __vexil_crate::task::Poll::Pending }"
      "else { __vexil_crate::task::Poll::Ready(None) } }");

  // Saturating and checked sums, as the standard iterator adapters do: two
  // unbounded operands must neither panic nor wrap.
  tpl(b, "fn size_hint(&self) -> (usize, Option<usize>) { let mut s = (0, Some(0));");
  for (const OperandNames& n : names) {
    tpl(b, "if let Some(new_hint) = self.");
    b.unsuffixed(n.index);
    tpl(b,
        ".as_ref().map(|s| s.size_hint()) {"
        "  s.0 = new_hint.0.saturating_add(s.0);"
        "  s.1 = s.1.and_then(|a| new_hint.1.and_then(|b| b.checked_add(a)));"
        "}");
  }
  tpl(b, "s } }");

  tpl(b, "StreamSelect(");
  for (size_t k = 0; k < operands.size(); ++k) {
    if (k != 0) tpl(b, ",");
    tpl(b, "Some($operand)", {Arg::trees("operand", input, operands[k].range)});
  }
  tpl(b, ")");
  b.close();
}

}  // namespace

ExpandResult stream_select(const TokenBuf& input, TokenBuf& out) {
  Parser p(input);
  Vec<Expr> operands;
  if (!parse_whole_input(p, parse_expr_list, &operands))
    return ExpandResult::failed(vx::move(p.error));
  if (operands.size() < 2) {
    Builder b(out);
    tpl(b, "compile_error!(\"stream select macro needs at least two arguments.\")");
    return ExpandResult::done();
  }
  Vec<OperandNames> names;
  names.reserve(operands.size());
  for (uint32_t k = 0; k < operands.size(); ++k) names.emplace_back(k);
  emit(input, operands, names, out);
  return ExpandResult::done();
}

}  // namespace vx
