#include "tokens/wire.h"

namespace vx {

namespace {

struct OpenGroup {
  uint32_t index;
  uint32_t remaining;
};

}  // namespace

bool wire_decode(const uint8_t* data, size_t len, uint32_t origin_base, TokenBuf& out,
                 uint32_t* span_count, String& why) {
  out.clear();
  if (len < kWireHeader || wire_read32(data) != kWireMagic) {
    why = "token buffer has no valid header";
    return false;
  }
  const uint32_t spans = wire_read32(data + 4);
  const uint32_t records = wire_read32(data + 8);
  const uint32_t text_len = wire_read32(data + 12);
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
  Vec<OpenGroup> stack;
  for (uint32_t i = 0; i < records; ++i, rec += kWireRecord) {
    // Close groups whose children are all read.
    while (!stack.empty() && stack.back().remaining == 0) {
      out.toks[stack.back().index].skip = i - stack.back().index;
      stack.pop_back();
    }
    if (!stack.empty()) --stack.back().remaining;
    Token& t = out.toks[i];
    const uint8_t kind = rec[0], flag = rec[1];
    const uint32_t a = wire_read32(rec + 4), b = wire_read32(rec + 8);
    const uint32_t open = wire_read32(rec + 16), close = wire_read32(rec + 20);
    t.span = wire_read32(rec + 12);
    t.origin = origin_base + i;
    if (t.span >= spans || open >= spans || close >= spans) {
      why = "token record names an unknown span";
      return false;
    }
    switch (kind) {
      case kWireGroup:
        if (flag > 3 || a > records - i - 1) {
          why = "group record is malformed";
          return false;
        }
        t.kind = TokKind::Group;
        t.delim = static_cast<Delim>(flag);
        t.open = open;  // only a group's: the other kinds keep their text there
        t.close = close;
        stack.push_back(OpenGroup{i, a});
        break;
      case kWireIdent:
      case kWireLiteral:
        if (a > text_len || b > text_len - a || b == 0) {
          why = "token text lies outside the buffer";
          return false;
        }
        t.kind = kind == kWireIdent ? TokKind::Ident : TokKind::Literal;
        t.text = a;
        t.len = b;
        break;
      case kWirePunct:
        if (flag > 1 || !is_punct_char(static_cast<char>(rec[2]))) {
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

namespace {

// Calls `leaf(token)` for every tree that becomes one record, in order:
// origin copies stand for their whole subtree.
template <typename F>
void for_each_record(const TokenBuf& buf, F&& leaf) {
  const uint32_t n = buf.size();
  for (uint32_t i = 0; i < n;) {
    const Token& t = buf.toks[i];
    leaf(i, t);
    i += (t.origin != kNoOrigin) ? t.skip : 1;
  }
}

uint8_t* put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
  return p + 4;
}

}  // namespace

void wire_write_header(uint8_t* dst, uint32_t span_count, size_t records, size_t text_len) {
  dst = put32(dst, kWireMagic);
  dst = put32(dst, span_count);
  dst = put32(dst, static_cast<uint32_t>(records));
  put32(dst, static_cast<uint32_t>(text_len));
}

void wire_write_record(uint8_t* rec, uint8_t kind, uint8_t flag, uint8_t ch, uint32_t a,
                       uint32_t b, SpanId span, SpanId open, SpanId close) {
  rec[0] = kind;
  rec[1] = flag;
  rec[2] = ch;
  rec[3] = 0;
  uint8_t* p = put32(rec + 4, a);
  p = put32(p, b);
  p = put32(p, span);
  p = put32(p, open);
  put32(p, close);
}

WireSize wire_measure(const TokenBuf& buf) {
  WireSize size;
  for_each_record(buf, [&](uint32_t, const Token& t) {
    ++size.records;
    if (t.origin == kNoOrigin && (t.kind == TokKind::Ident || t.kind == TokKind::Literal))
      size.text += t.len;
  });
  return size;
}

void wire_encode_into(const TokenBuf& buf, uint32_t span_count, WireSize size, uint8_t* dst) {
  wire_write_header(dst, span_count, size.records, size.text);
  uint8_t* text = dst + kWireHeader;
  uint8_t* rec = text + size.text;
  uint32_t text_off = 0;
  for_each_record(buf, [&](uint32_t i, const Token& t) {
    uint8_t kind = kWireGroup, flag = 0, ch = 0;
    uint32_t a = 0, b = 0;
    if (t.origin != kNoOrigin) {
      kind = kWireOrigin;
      a = t.origin;
    } else {
      switch (t.kind) {
        case TokKind::Group:
          flag = static_cast<uint8_t>(t.delim);
          for (uint32_t c = i + 1; c < i + t.skip; c += buf.toks[c].skip) ++a;
          break;
        case TokKind::Ident:
        case TokKind::Literal:
          kind = t.kind == TokKind::Ident ? kWireIdent : kWireLiteral;
          copy_bytes(text + text_off, buf.text.data() + t.text, t.len);
          a = text_off;
          b = t.len;
          text_off += t.len;
          break;
        case TokKind::Punct:
          kind = kWirePunct;
          flag = static_cast<uint8_t>(t.spacing);
          ch = static_cast<uint8_t>(t.ch);
          break;
      }
    }
    wire_write_record(rec, kind, flag, ch, a, b, t.span, kind == kWireGroup ? t.open : 0,
                      kind == kWireGroup ? t.close : 0);
    rec += kWireRecord;
  });
}

String wire_encode(const TokenBuf& buf, uint32_t span_count) {
  const WireSize size = wire_measure(buf);
  String out(size.bytes(), '\0');
  wire_encode_into(buf, span_count, size, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace vx
