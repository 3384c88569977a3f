/*
 * Translates between flat byte buffers and token buffers. Reading begins with `start`, which
 * checks the sizes and sets the cursors, goes on with `next` until it returns false, and ends with
 * `finish`, which tells a normal end from a failure; `wire_decode` runs that sequence. The reader
 * keeps a stack of open groups and fills in a group's `skip` in the output once its children have
 * come. Writing makes two passes with one shared walk: `wire_measure` counts records and text
 * bytes, then `wire_encode_into` fills a buffer of exactly that size.
 */
#include "tokens/wire.h"

namespace vx {

bool WireReader::start(const uint8_t* data, size_t len, bool answer) {
  answer_ = answer;
  read_ = 0;
  open_.clear();
  if (len < kWireHeader || wire_read32(data) != kWireMagic)
    return fail("token buffer has no valid header");
  span_count = wire_read32(data + 4);
  records = wire_read32(data + 8);
  const uint32_t text_len = wire_read32(data + 12);
  // Each subtraction relies on the test before it, so none wraps, and dividing avoids an
  // overflowing `records * kWireRecord`. With 5 text bytes and 2 records, `len` must be 69: 69 -
  // 16 - 5 = 48, which is 2 * 24.
  if (span_count == 0 || (len - kWireHeader) < text_len ||
      (len - kWireHeader - text_len) / kWireRecord != records ||
      (len - kWireHeader - text_len) % kWireRecord != 0)
    return fail("token buffer size does not match its header");
  text = StringView(reinterpret_cast<const char*>(data + kWireHeader), text_len);
  rec_ = data + kWireHeader + text_len;
  return true;
}

void WireReader::close_finished(TokenBuf& out) {
  // A loop, since the last child of an inner group may also be the last of its parents; the inner
  // one is on top and closes first. A group at index 3 gets `skip` 4 when `out` holds 7 tokens.
  while (!open_.empty() && open_.back().remaining == 0) {
    out.toks[open_.back().index].skip = out.size() - open_.back().index;
    open_.pop_back();
  }
}

bool WireReader::next(TokenBuf& out, WireRecord& rec) {
  // Must come before the countdown below: it leaves on top a group that still expects children, so
  // `remaining` can't wrap below zero and the record counts towards the right parent.
  close_finished(out);
  if (read_ == records) return false;
  const uint8_t* r = rec_ + size_t{read_} * kWireRecord;
  ++read_;
  if (!open_.empty()) --open_.back().remaining;
  rec.kind = r[0];
  rec.flag = r[1];
  rec.ch = r[2];
  rec.a = wire_read32(r + 4);
  rec.b = wire_read32(r + 8);
  rec.span = wire_read32(r + 12);
  rec.open = wire_read32(r + 16);
  rec.close = wire_read32(r + 20);
  if (rec.span >= span_count || rec.open >= span_count || rec.close >= span_count)
    return fail("token record names an unknown span");
  // A token's text lies where a group's delimiter spans do: only a group
  // record may carry them.
  if (rec.kind != kWireGroup && (rec.open != 0 || rec.close != 0))
    return fail("token record has delimiter spans but is no group");
  const uint32_t text_len = static_cast<uint32_t>(text.size());
  switch (rec.kind) {
    case kWireGroup:
      // `read_` already includes this record, so `records - read_` is what can still follow.
      // Nested groups may pass this one by one and still claim too much together; `finish` catches
      // that.
      if (rec.flag > 3 || rec.a > records - read_) return fail("group record is malformed");
      // `out.size()` is the index the group will have once the caller appends it, which is why the
      // caller must append exactly one token before the next call.
      open_.push_back(OpenGroup{out.size(), rec.a});
      return true;
    case kWirePunct:
      if (rec.flag > 1 || !is_punct_char(static_cast<char>(rec.ch)))
        return fail("punctuation record is malformed");
      return true;
    case kWireOrigin:
      if (!answer_) break;
      return true;
    case kWireText:
      if (!answer_) break;
      [[fallthrough]];
    case kWireIdent:
    case kWireLiteral:
      // Comparing `b` with the room left after `a` avoids overflow in `a + b`: with 10 bytes of
      // text, a = 8 and b = 3 fail, since 3 > 2. Empty text is refused too.
      if (rec.a > text_len || rec.b > text_len - rec.a || rec.b == 0)
        return fail("token text lies outside the buffer");
      return true;
  }
  return fail("token record has an unknown kind");
}

bool WireReader::finish(TokenBuf& out) {
  // `next` returns false both at the end and on a bad record; only `why` tells them apart.
  if (why) return false;
  close_finished(out);
  if (!open_.empty()) return fail("group record claims more trees than the buffer holds");
  return true;
}

bool wire_decode(const uint8_t* data, size_t len, uint32_t origin_base, TokenBuf& out,
                 uint32_t* span_count, String& why) {
  out.clear();
  WireReader reader;
  if (!reader.start(data, len, false)) {
    why = reader.why;
    return false;
  }
  *span_count = reader.span_count;
  // The text is copied whole, so the records' offsets serve unchanged as token offsets.
  out.text.assign(reader.text.data(), reader.text.size());
  out.toks.reserve(reader.records);
  WireRecord rec;
  while (reader.next(out, rec)) {
    Token t;
    t.span = rec.span;
    // Taken before the token is appended, so it is the token's own index: with a base of 100, the
    // third token gets 102.
    t.origin = origin_base + out.size();
    switch (rec.kind) {
      case kWireGroup:
        set(t.kind, TokKind::Group);
        set(t.delim, static_cast<Delim>(rec.flag));
        t.open = rec.open;  // only a group's: the other kinds keep their text there
        t.close = rec.close;
        break;
      case kWireIdent:
      case kWireLiteral:
        set(t.kind, rec.kind == kWireIdent ? TokKind::Ident : TokKind::Literal);
        t.text = rec.a;
        t.len = rec.b;
        break;
      default:
        set(t.kind, TokKind::Punct);
        set(t.spacing, static_cast<Spacing>(rec.flag));
        t.ch = static_cast<char>(rec.ch);
        break;
    }
    out.toks.push_back(t);
  }
  if (!reader.finish(out)) {
    why = reader.why;
    return false;
  }
  return true;
}

namespace {

// Calls `leaf(index, token)` for every tree that becomes one record, in
// order: origin copies stand for their whole subtree.
template <typename F>
void for_each_record(const TokenBuf& buf, F&& leaf) {
  const uint32_t n = buf.size();
  for (uint32_t i = 0; i < n;) {
    const Token& t = buf.toks[i];
    leaf(i, t);
    // An origin group with `skip` 5 at index 2 continues at 7; any other group steps by 1, into
    // its contents.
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
    // Summed per token instead of taken from `buf.text`, because origin copies send no text.
    if (t.origin == kNoOrigin && (t.kind == TokKind::Ident || t.kind == TokKind::Literal))
      size.text += t.len;
  });
  return size;
}

void wire_encode_into(const TokenBuf& buf, uint32_t span_count, WireSize size, uint8_t* dst) {
  wire_write_header(dst, span_count, size.records, size.text);
  uint8_t* text = dst + kWireHeader;
  // Records start right after the measured text, so a `size` taken from another buffer would
  // misplace them.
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
          // Counts direct children, not `skip - 1`: a group holding an identifier and a group of
          // three identifiers has `skip` 6 but writes 2.
          a = buf.count_trees(Range{i + 1, i + t.skip});
          break;
        case TokKind::Ident:
        case TokKind::Literal:
          kind = t.kind == TokKind::Ident ? kWireIdent : kWireLiteral;
          copy_bytes(text + text_off, buf.text.data() + t.text, t.len);
          // Offsets refer to the newly packed text, not to `buf.text`: "ab" then "xyz" give
          // offsets 0 and 2.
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
    // For other kinds `open` and `close` share storage with the text offset and length, which
    // would go out as spans and be refused by `next`.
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
