// The boundary on arbitrary bytes. Byte 0 picks the macro index (low three
// bits, so two indexes past the table) and whether the attribute gets the
// buffer as its arguments too (bit 3); the rest is the wire buffer.
//
// A malformed buffer must be refused with a message; a well-formed one must
// decode to a well-formed tree that re-encodes to itself, and expanding it
// through the C entry must give, once its origin records are resolved, the
// very tokens that expanding the decoded tree directly gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "tokens/wire.h"

namespace {

using namespace vx;

uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Pending {
  uint32_t index;
  uint32_t remaining;
};

// Reads an output buffer back into trees, replacing each origin record by the
// input tree it names. Anything malformed is a fault of the encoder.
void resolve(std::string_view bytes, const TokenBuf& first, const TokenBuf& second,
             uint32_t span_count, TokenBuf& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t len = bytes.size();
  if (len < kWireHeader || rd32(p) != kWireMagic) fuzz::fail("output: bad header");
  if (rd32(p + 4) != span_count) fuzz::fail("output: span count differs from the input's");
  const uint32_t records = rd32(p + 8), text_len = rd32(p + 12);
  if (len - kWireHeader < text_len || (len - kWireHeader - text_len) != size_t{records} * kWireRecord)
    fuzz::fail("output: size does not match the header");
  const auto* text = reinterpret_cast<const char*>(p + kWireHeader);
  const uint8_t* rec = p + kWireHeader + text_len;
  std::vector<Pending> stack;
  for (uint32_t r = 0; r < records; ++r, rec += kWireRecord) {
    while (!stack.empty() && stack.back().remaining == 0) {
      out.toks[stack.back().index].skip = out.size() - stack.back().index;
      stack.pop_back();
    }
    if (!stack.empty()) --stack.back().remaining;
    const uint32_t a = rd32(rec + 4), b = rd32(rec + 8);
    const uint32_t open = rd32(rec + 16), close = rd32(rec + 20);
    Token t;
    t.span = rd32(rec + 12);
    if (t.span >= span_count || open >= span_count || close >= span_count)
      fuzz::fail("output: a span past the span table");
    // A token keeps its text where a group keeps its delimiters: only a group
    // record may carry them.
    if (rec[0] != 0 && (open != 0 || close != 0))
      fuzz::fail("output: delimiter spans on a record that is no group");
    switch (rec[0]) {
      case 0:
        if (rec[1] > 3 || a > records - r - 1) fuzz::fail("output: bad group record");
        t.kind = TokKind::Group;
        t.delim = static_cast<Delim>(rec[1]);
        t.open = open;
        t.close = close;
        stack.push_back(Pending{out.size(), a});
        out.toks.push_back(t);
        break;
      case 1:
      case 3:
        if (a > text_len || b > text_len - a || b == 0) fuzz::fail("output: text outside the buffer");
        t.kind = rec[0] == 1 ? TokKind::Ident : TokKind::Literal;
        t.text = static_cast<uint32_t>(out.text.size());
        t.len = b;
        out.text.append(text + a, b);
        out.toks.push_back(t);
        break;
      case 2:
        if (rec[1] > 1) fuzz::fail("output: bad punctuation record");
        t.kind = TokKind::Punct;
        t.spacing = static_cast<Spacing>(rec[1]);
        t.ch = static_cast<char>(rec[2]);
        out.toks.push_back(t);
        break;
      case 4: {
        const TokenBuf* src = a < first.size() ? &first : &second;
        const uint32_t k = a < first.size() ? a : a - first.size();
        if (k >= src->size()) fuzz::fail("output: origin past the input");
        Builder(out).splice(*src, Range{k, k + (*src)[k].skip});
        break;
      }
      default: fuzz::fail("output: unknown record kind");
    }
  }
  while (!stack.empty()) {
    if (stack.back().remaining != 0) fuzz::fail("output: group claims more trees than follow");
    out.toks[stack.back().index].skip = out.size() - stack.back().index;
    stack.pop_back();
  }
}

// The decoded tree re-encoded as plain records (origins dropped).
std::string reencode(const TokenBuf& buf, uint32_t spans) {
  TokenBuf plain = buf;
  for (Token& t : plain.toks) t.origin = kNoOrigin;
  return wire_encode(plain, spans);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t index = data[0] & 7u;
  const bool args_too = (data[0] & 8u) != 0;
  const uint8_t* buf = data + 1;
  const size_t len = size - 1;

  TokenBuf tree;
  uint32_t spans = 0;
  std::string why;
  const bool decoded = wire_decode(buf, len, 0, tree, &spans, why);
  if (decoded) {
    fuzz::check_tree(tree, "decoded input");
    TokenBuf again;
    uint32_t spans2 = 0;
    std::string plain = reencode(tree, spans);
    if (!wire_decode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), 0, again,
                     &spans2, why) ||
        spans2 != spans || !fuzz::same_tokens(tree, again))
      fuzz::fail("decode, encode, decode does not give the same trees");
  } else if (why.empty()) {
    fuzz::fail("refused buffer without a reason");
  }

  // Through the C entry, as the compiler's host calls it.
  const bool known = index < kMacroCount;
  const bool attribute = known && kMacros[index].attribute;
  const std::string empty = wire_encode(TokenBuf{}, 1);
  const uint8_t* first = buf;
  size_t first_len = len;
  if (attribute && !args_too) {
    first = reinterpret_cast<const uint8_t*>(empty.data());
    first_len = empty.size();
  }
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const int rc = vexil_expand(index, first, first_len, buf, attribute ? len : 0, &out, &out_len);
  const std::string_view result(reinterpret_cast<const char*>(out), out_len);
  if (!known) {
    if (rc != 1 || !starts_with(result, "vexil: unknown macro index")) fuzz::fail("unknown index accepted");
  } else if (!decoded) {
    if (rc != 1 || !starts_with(result, "vexil: malformed token buffer: "))
      fuzz::fail("malformed buffer not refused with a clear message", result);
  } else if (!macro_built(kMacros[index].id)) {
    if (rc != 1) fuzz::fail("a macro not built expanded");
  } else if (rc != 0) {
    if (!starts_with(result, "vexil: out of memory")) fuzz::fail("internal fault", result);
  } else {
    TokenBuf args, input;
    uint32_t s1 = 0, s2 = 0;
    if (!wire_decode(first, first_len, 0, attribute ? args : input, &s1, why) ||
        (attribute && !wire_decode(buf, len, args.size(), input, &s2, why)))
      fuzz::fail("input decodes once but not twice");
    const fuzz::Invocation inv{kMacros[index].id, &args, &input};
    TokenBuf direct, via_wire;
    expand(inv.id, input, args, direct);
    fuzz::check_output(inv, direct);
    resolve(result, attribute ? args : input, input, s1 > s2 ? s1 : s2, via_wire);
    if (!fuzz::same_tokens(direct, via_wire))
      fuzz::fail("the boundary's output differs from the expansion");
  }
  vexil_free(out);
  return 0;
}
