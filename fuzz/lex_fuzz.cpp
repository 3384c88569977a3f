// The text lexer on arbitrary bytes: it either refuses the text at an offset
// inside it or yields a well-formed buffer whose spans lie in the text, the
// same every time, and which reads back the same after printing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "text_host.h"

namespace {

// Trees, delimiters, characters and texts; spacing and spans may differ.
bool same_shape(const vx::TokenBuf& a, const vx::TokenBuf& b) {
  if (a.size() != b.size()) return false;
  for (uint32_t i = 0; i < a.size(); ++i) {
    const vx::Token &x = a[i], &y = b[i];
    if (x.kind != y.kind || x.skip != y.skip) return false;
    if (x.kind == vx::TokKind::Group && x.delim != y.delim) return false;
    if (x.kind == vx::TokKind::Punct && x.ch != y.ch) return false;
    if ((x.kind == vx::TokKind::Ident || x.kind == vx::TokKind::Literal) && a.str(x) != b.str(y))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text::SpanTable spans;
  TokenBuf buf;
  text::LexError err;
  if (!text::lex(text, 0, 7, buf, spans, &err)) {
    if (err.message.empty()) fuzz::fail("lexer refused the text without a message");
    if (err.offset > size) fuzz::fail("lexer error offset lies outside the text");
    return 0;
  }
  fuzz::check_tree(buf, "lexer output");
  for (uint32_t i = 0; i < buf.size(); ++i) {
    const Token& t = buf[i];
    if (t.origin != 7 + i) fuzz::fail("lexer origin is not the base plus the pre-order index");
    const bool group = t.kind == TokKind::Group;
    for (SpanId s : {t.span, group ? t.open : t.span, group ? t.close : t.span}) {
      if (s >= spans.spans.size()) fuzz::fail("lexer span id outside the table");
      const text::SpanInfo& info = spans.spans[s];
      if (s != kCallSite && (info.start > info.end || info.end > size))
        fuzz::fail("lexer span lies outside the text");
    }
  }

  text::SpanTable spans2;
  TokenBuf again;
  if (!text::lex(text, 0, 7, again, spans2, &err) || !fuzz::same_tokens(buf, again))
    fuzz::fail("lexing the same text twice gave different tokens");

  (void)text::dump_tokens(buf, spans);
  const std::string printed = text::print_source(buf);
  text::SpanTable spans3;
  TokenBuf reread;
  if (!text::lex(printed, 0, 7, reread, spans3, &err))
    fuzz::fail("printed source does not lex", err.message);
  if (!same_shape(buf, reread)) fuzz::fail("printed source reads back different tokens", printed);
  return 0;
}
