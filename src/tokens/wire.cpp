#include "tokens/wire.h"

#include <cstring>
#include <vector>

namespace vx {

namespace {

uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void wr32(std::string& s, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  s.append(b, 4);
}

// The characters a compiler Punct can hold; anything else could not go back.
bool is_punct_char(uint8_t c) {
  static constexpr char kPunct[] = "=<>!~+-*/%^&|@.,;:#$?'";
  for (char p : kPunct)
    if (p != 0 && static_cast<uint8_t>(p) == c) return true;
  return false;
}

struct OpenGroup {
  uint32_t index;
  uint32_t remaining;
};

}  // namespace

bool wire_decode(const uint8_t* data, size_t len, uint32_t origin_base, TokenBuf& out,
                 uint32_t* span_count, std::string& why) {
  out.clear();
  if (len < kWireHeader || rd32(data) != kWireMagic) {
    why = "token buffer has no valid header";
    return false;
  }
  const uint32_t spans = rd32(data + 4);
  const uint32_t records = rd32(data + 8);
  const uint32_t text_len = rd32(data + 12);
  if (spans == 0 || (len - kWireHeader) < text_len ||
      (len - kWireHeader - text_len) / kWireRecord != records ||
      (len - kWireHeader - text_len) % kWireRecord != 0) {
    why = "token buffer size does not match its header";
    return false;
  }
  *span_count = spans;
  out.text.assign(reinterpret_cast<const char*>(data + kWireHeader), text_len);
  out.toks.resize(records);
  const uint8_t* rec = data + kWireHeader + text_len;
  std::vector<OpenGroup> stack;
  for (uint32_t i = 0; i < records; ++i, rec += kWireRecord) {
    // Close groups whose children are all read.
    while (!stack.empty() && stack.back().remaining == 0) {
      out.toks[stack.back().index].skip = i - stack.back().index;
      stack.pop_back();
    }
    if (!stack.empty()) --stack.back().remaining;
    Token& t = out.toks[i];
    const uint8_t kind = rec[0], flag = rec[1];
    const uint32_t a = rd32(rec + 4), b = rd32(rec + 8);
    t.span = rd32(rec + 12);
    t.open = rd32(rec + 16);
    t.close = rd32(rec + 20);
    t.origin = origin_base + i;
    if (t.span >= spans || t.open >= spans || t.close >= spans) {
      why = "token record names an unknown span";
      return false;
    }
    switch (kind) {
      case 0:
        if (flag > 3 || a > records - i - 1) {
          why = "group record is malformed";
          return false;
        }
        t.kind = TokKind::Group;
        t.delim = static_cast<Delim>(flag);
        stack.push_back(OpenGroup{i, a});
        break;
      case 1:
      case 3:
        if (a > text_len || b > text_len - a || b == 0) {
          why = "token text lies outside the buffer";
          return false;
        }
        t.kind = kind == 1 ? TokKind::Ident : TokKind::Literal;
        t.text = a;
        t.len = b;
        break;
      case 2:
        if (flag > 1 || !is_punct_char(rec[2])) {
          why = "punctuation record is malformed";
          return false;
        }
        t.kind = TokKind::Punct;
        t.spacing = static_cast<Spacing>(flag);
        t.ch = static_cast<char>(rec[2]);
        break;
      default:
        why = "token record has an unknown kind";
        return false;
    }
  }
  while (!stack.empty()) {
    if (stack.back().remaining != 0) {
      why = "group record claims more trees than the buffer holds";
      return false;
    }
    out.toks[stack.back().index].skip = records - stack.back().index;
    stack.pop_back();
  }
  return true;
}

std::string wire_encode(const TokenBuf& buf, uint32_t span_count) {
  std::string text;
  std::string recs;
  uint32_t records = 0;
  auto record = [&](uint8_t kind, uint8_t flag, uint8_t ch, uint32_t a, uint32_t b,
                    const Token& t) {
    const char head[4] = {static_cast<char>(kind), static_cast<char>(flag),
                          static_cast<char>(ch), 0};
    recs.append(head, 4);
    wr32(recs, a);
    wr32(recs, b);
    wr32(recs, t.span);
    wr32(recs, kind == 0 ? t.open : 0);
    wr32(recs, kind == 0 ? t.close : 0);
    ++records;
  };
  recs.reserve(static_cast<size_t>(buf.size()) * kWireRecord);
  const uint32_t n = buf.size();
  uint32_t i = 0;
  while (i < n) {
    const Token& t = buf.toks[i];
    if (t.origin != kNoOrigin) {
      record(4, 0, 0, t.origin, 0, t);
      i += t.skip;
      continue;
    }
    switch (t.kind) {
      case TokKind::Group: {
        uint32_t children = 0;
        for (uint32_t c = i + 1; c < i + t.skip; c += buf.toks[c].skip) ++children;
        record(0, static_cast<uint8_t>(t.delim), 0, children, 0, t);
        break;
      }
      case TokKind::Ident:
      case TokKind::Literal: {
        auto off = static_cast<uint32_t>(text.size());
        text.append(buf.str(t));
        record(t.kind == TokKind::Ident ? 1 : 3, 0, 0, off, t.len, t);
        break;
      }
      case TokKind::Punct:
        record(2, static_cast<uint8_t>(t.spacing), static_cast<uint8_t>(t.ch), 0, 0, t);
        break;
    }
    ++i;
  }
  std::string out;
  out.reserve(kWireHeader + text.size() + recs.size());
  wr32(out, kWireMagic);
  wr32(out, span_count);
  wr32(out, records);
  wr32(out, static_cast<uint32_t>(text.size()));
  out += text;
  out += recs;
  return out;
}

}  // namespace vx
