// The boundary's wire format: one flat little-endian buffer per stream. This
// is its one description; host/rustc/wire.rs speaks it with the same names.
//
//   u32 magic "VXW1"   u32 span_count   u32 record_count   u32 text_len
//   text_len bytes of identifier and literal text
//   record_count records of 24 bytes, trees in pre-order:
//     u8 kind   u8 flag   u8 ch   u8 0   u32 a   u32 b   u32 span   u32 open   u32 close
//
//   group:   flag = delimiter (0 paren, 1 brace, 2 bracket, 3 none),
//            a = number of direct child records, which follow
//   ident:   a, b = text offset and length (raw identifiers keep `r#`)
//   punct:   flag = spacing (0 alone, 1 joint), ch = the character, one of
//            proc_macro's set (kPunctChars, tokens/token.h)
//   literal: a, b = text offset and length
//   origin:  output only; a = pre-order index of an input tree that comes back
//            unchanged (across all input streams, in order)
//   text:    output only; a, b = offset and length of source text, which the
//            host lexes into trees that all take the call site's span; it
//            counts as one child of its group (tokens/answer.h says when the
//            engine writes one)
//
// Every span is < span_count; 0 is the call site. open/close are 0 but for groups.
#pragma once

#include "tokens/token.h"

namespace vx {

inline constexpr uint32_t kWireMagic = 0x31575856u;  // "VXW1"
inline constexpr size_t kWireHeader = 16;
inline constexpr size_t kWireRecord = 24;

// A record's kind, its first byte.
enum WireKind : uint8_t {
  kWireGroup = 0,
  kWireIdent = 1,
  kWirePunct = 2,
  kWireLiteral = 3,
  kWireOrigin = 4,
  kWireText = 5,
};

// A little-endian u32 of the format, wherever the buffer lies.
inline uint32_t wire_read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One record as it stands in the buffer.
struct WireRecord {
  uint8_t kind = 0, flag = 0, ch = 0;
  uint32_t a = 0, b = 0;
  SpanId span = 0, open = 0, close = 0;
};

// The one reader of the layout above, under every decoder: it checks each
// record against the header, the format and the groups around it, and sizes
// the groups in `out`. The caller appends the tokens: for a group record
// exactly one, the group itself, before the next record is read.
class WireReader {
 public:
  // False when the header does not fit the buffer. Input streams hold only
  // tokens; an answer (`answer`) also origin and text records.
  bool start(const uint8_t* data, size_t len, bool answer);
  // The next record; false at the end, or when it is malformed (`why` set).
  bool next(TokenBuf& out, WireRecord& rec);
  // After the last record: false when `next` stopped at a malformed one, or
  // a group claims more trees than came.
  bool finish(TokenBuf& out);

  uint32_t span_count = 0;
  uint32_t records = 0;
  StringView text;
  const char* why = nullptr;

 private:
  struct OpenGroup {
    uint32_t index;
    uint32_t remaining;
  };
  bool fail(const char* reason) {
    why = reason;
    return false;
  }
  void close_finished(TokenBuf& out);

  const uint8_t* rec_ = nullptr;
  uint32_t read_ = 0;
  bool answer_ = false;
  Vec<OpenGroup> open_;
};

// The one writer of the layout above, for every encoder: a header, and one
// record at `rec` (open/close are written as given; only groups carry them).
void wire_write_header(uint8_t* dst, uint32_t span_count, size_t records, size_t text_len);
void wire_write_record(uint8_t* rec, uint8_t kind, uint8_t flag, uint8_t ch, uint32_t a,
                       uint32_t b, SpanId span, SpanId open, SpanId close);

// Decodes an input stream. Token origins are `origin_base` + pre-order index.
// On malformed input returns false and says why in `why`.
bool wire_decode(const uint8_t* data, size_t len, uint32_t origin_base, TokenBuf& out,
                 uint32_t* span_count, String& why);
// For hosts that keep the reason in a standard string.
template <class S, class = typename S::traits_type>
bool wire_decode(const uint8_t* data, size_t len, uint32_t origin_base, TokenBuf& out,
                 uint32_t* span_count, S& why) {
  String w;
  const bool ok = wire_decode(data, len, origin_base, out, span_count, w);
  why = S(w.data(), w.size());
  return ok;
}

// Encodes an output stream; trees that are verbatim copies of input trees go
// back as origin records. Measuring first lets the caller write the answer
// straight into the buffer it hands back.
struct WireSize {
  size_t records = 0;
  size_t text = 0;
  size_t bytes() const { return kWireHeader + text + records * kWireRecord; }
};
WireSize wire_measure(const TokenBuf& buf);
// Writes exactly `size.bytes()` bytes, `size` being `wire_measure(buf)`.
void wire_encode_into(const TokenBuf& buf, uint32_t span_count, WireSize size, uint8_t* dst);
String wire_encode(const TokenBuf& buf, uint32_t span_count);

}  // namespace vx
