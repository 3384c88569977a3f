/*
 * Rebuilds a token buffer from a serialized answer. The reader yields records one at a time, and
 * each becomes a group, leaf or punct token, a subtree copied from one of two input buffers, or
 * tokens lexed from source text. Leaf text is copied into the output's own text store. A refusal
 * puts its reason in `why` and may leave `out` partly filled.
 */
#include <cstring>

#include "text_host.h"
#include "tokens/answer.h"

namespace vx::text {

namespace {

void append_leaf(TokenBuf& out, Token t, std::string_view text) {
  if (t.kind == TokKind::Ident || t.kind == TokKind::Literal) {
    // The offset must be taken before the append, since it marks where this leaf's text will
    // begin.
    t.text = static_cast<uint32_t>(out.text.size());
    t.len = static_cast<uint32_t>(text.size());
    out.text.append(text);
  }
  out.toks.push_back(t);
}

}  // namespace

bool read_answer(std::string_view bytes, const TokenBuf& first, const TokenBuf& second,
                 TokenBuf& out, std::string* why) {
  out.clear();
  auto refuse = [why](const char* reason) {
    *why = reason;
    return false;
  };
  WireReader reader;
  if (!reader.start(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true))
    return refuse(reader.why);
  const std::string_view text(reader.text.data(), reader.text.size());
  TokenBuf lexed;
  SpanTable scratch_spans;
  WireRecord rec;
  while (reader.next(out, rec)) {
    Token t;
    t.span = rec.span;
    switch (rec.kind) {
      case kWireGroup:
        t.kind = TokKind::Group;
        t.delim = static_cast<Delim>(rec.flag);
        t.open = rec.open;
        t.close = rec.close;
        out.toks.push_back(t);
        break;
      case kWireIdent:
      case kWireLiteral:
        t.kind = rec.kind == kWireIdent ? TokKind::Ident : TokKind::Literal;
        append_leaf(out, t, text.substr(rec.a, rec.b));
        break;
      case kWirePunct:
        t.kind = TokKind::Punct;
        t.spacing = static_cast<Spacing>(rec.flag);
        t.ch = static_cast<char>(rec.ch);
        out.toks.push_back(t);
        break;
      case kWireOrigin: {
        const TokenBuf* src = rec.a < first.size() ? &first : &second;
        // Indices run through `first` and then `second`: with 5 tokens in `first`, record 7 means
        // token 2 of `second`.
        const uint32_t k = rec.a < first.size() ? rec.a : rec.a - first.size();
        if (k >= src->size()) return refuse("origin record names an unknown input tree");
        Builder(out).splice(*src, Range{k, k + (*src)[k].skip});
        break;
      }
      default: {  // text
        LexError err;
        if (!lex(text.substr(rec.a, rec.b), 0, 0, lexed, scratch_spans, &err) || lexed.size() == 0)
          return refuse("a text record does not lex to tokens");
        for (Token u : lexed.toks) {
          const std::string_view s =
              (u.kind == TokKind::Ident || u.kind == TokKind::Literal) ? lexed.str(u) : "";
          u.span = kCallSite;
          if (u.kind == TokKind::Group) u.open = u.close = kCallSite;
          // The lexer numbered origins from 0 for this scratch text, so they would wrongly point
          // at input trees. A group's `skip` is a relative count and stays valid.
          u.origin = kNoOrigin;
          append_leaf(out, u, s);
        }
        // Drops the spans this record added, so the scratch table does not grow with each text
        // record.
        scratch_spans.spans.resize(1);
        break;
      }
    }
  }
  if (!reader.finish(out)) return refuse(reader.why);
  return true;
}

}  // namespace vx::text
