/*
 * Rebuilds a token buffer from an encoded answer: a header, the text bytes, then fixed-size
 * records. One forward pass checks each record and appends its tokens, built from the record
 * itself, copied from one of the two inputs, or lexed from text. A stack of open groups tracks how
 * many trees each still expects, because a group's length is known only after its last child. On
 * refusal the output keeps what was appended so far.
 */
#include <cstring>

#include "text_host.h"
#include "tokens/answer.h"

namespace vx::text {

namespace {

struct OpenRecord {
  // Position of the group token in the output, whose skip is filled in on closing.
  uint32_t index;
  // Counts direct child records, not tokens: an origin or text record counts once however many
  // tokens it yields.
  uint32_t remaining;
};

void append_leaf(TokenBuf& out, Token t, std::string_view text) {
  if (t.kind == TokKind::Ident || t.kind == TokKind::Literal) {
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
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < kWireHeader || wire_read32(p) != kWireMagic) return refuse("bad header");
  const uint32_t span_count = wire_read32(p + 4);
  const uint32_t records = wire_read32(p + 8), text_len = wire_read32(p + 12);
  // The header check above and the order of these two tests keep the subtractions from wrapping.
  if (bytes.size() - kWireHeader < text_len ||
      bytes.size() - kWireHeader - text_len != size_t{records} * kWireRecord)
    return refuse("size does not match the header");
  const std::string_view text = bytes.substr(kWireHeader, text_len);
  const uint8_t* rec = p + kWireHeader + text_len;
  std::vector<OpenRecord> stack;
  TokenBuf lexed;
  SpanTable scratch_spans;
  for (uint32_t r = 0; r < records; ++r, rec += kWireRecord) {
    // One record can finish several nested groups, hence the loop. A group at index 5 holding an
    // identifier and a three-token origin closes at size 10, so its skip is 5.
    while (!stack.empty() && stack.back().remaining == 0) {
      out.toks[stack.back().index].skip = out.size() - stack.back().index;
      stack.pop_back();
    }
    if (!stack.empty()) --stack.back().remaining;
    const uint32_t a = wire_read32(rec + 4), b = wire_read32(rec + 8);
    const uint32_t open = wire_read32(rec + 16), close = wire_read32(rec + 20);
    Token t;
    t.span = wire_read32(rec + 12);
    if (t.span >= span_count || open >= span_count || close >= span_count)
      return refuse("a span past the span table");
    // A token keeps its text where a group keeps its delimiters: only a group
    // record may carry them.
    if (rec[0] != kWireGroup && (open != 0 || close != 0))
      return refuse("delimiter spans on a record that is no group");
    const bool has_text = rec[0] == kWireIdent || rec[0] == kWireLiteral || rec[0] == kWireText;
    if (has_text && (a > text_len || b > text_len - a || b == 0))
      return refuse("text outside the buffer");
    switch (rec[0]) {
      case kWireGroup:
        // Only an upper bound; nested groups can still overclaim together. With three records, a
        // group of 2 holding a group of 1 passes here but is refused at the end.
        if (rec[1] > 3 || a > records - r - 1) return refuse("bad group record");
        t.kind = TokKind::Group;
        t.delim = static_cast<Delim>(rec[1]);
        t.open = open;
        t.close = close;
        stack.push_back(OpenRecord{out.size(), a});
        out.toks.push_back(t);
        break;
      case kWireIdent:
      case kWireLiteral:
        t.kind = rec[0] == kWireIdent ? TokKind::Ident : TokKind::Literal;
        append_leaf(out, t, text.substr(a, b));
        break;
      case kWirePunct:
        if (rec[1] > 1 || !is_punct_char(static_cast<char>(rec[2])))
          return refuse("bad punctuation record");
        t.kind = TokKind::Punct;
        t.spacing = static_cast<Spacing>(rec[1]);
        t.ch = static_cast<char>(rec[2]);
        out.toks.push_back(t);
        break;
      case kWireOrigin: {
        const TokenBuf* src = a < first.size() ? &first : &second;
        // Origins number both inputs in one run: with 4 tokens in the first, origin 6 is token 2
        // of the second.
        const uint32_t k = a < first.size() ? a : a - first.size();
        if (k >= src->size()) return refuse("origin past the input");
        Builder(out).splice(*src, Range{k, k + (*src)[k].skip});
        break;
      }
      case kWireText: {
        LexError err;
        if (!lex(text.substr(a, b), 0, 0, lexed, scratch_spans, &err) || lexed.size() == 0)
          return refuse("a text record does not lex to tokens");
        for (Token u : lexed.toks) {
          const std::string_view s =
              (u.kind == TokKind::Ident || u.kind == TokKind::Literal) ? lexed.str(u) : "";
          // The lexer's span ids index the scratch table, so they mean nothing in the answer.
          u.span = kCallSite;
          if (u.kind == TokKind::Group) u.open = u.close = kCallSite;
          u.origin = kNoOrigin;
          append_leaf(out, u, s);
        }
        scratch_spans.spans.resize(1);
        break;
      }
      default: return refuse("unknown record kind");
    }
  }
  // Groups that end with the last record have no later record to close them.
  while (!stack.empty()) {
    if (stack.back().remaining != 0) return refuse("a group claims more trees than follow");
    out.toks[stack.back().index].skip = out.size() - stack.back().index;
    stack.pop_back();
  }
  return true;
}

}  // namespace vx::text
