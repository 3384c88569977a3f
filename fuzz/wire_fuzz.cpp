// The boundary on arbitrary bytes. Byte 0 picks the macro index (low three
// bits, so two indexes past the table) and whether the attribute gets the
// buffer as its arguments too (bit 3); the rest is the wire buffer.
//
// A malformed buffer must be refused with a message; a well-formed one must
// decode to a well-formed tree that re-encodes to itself, and expanding it
// through the C entry must give, once its origin records are resolved, the
// very tokens that expanding the decoded tree directly gives (text records
// lexed back as the compiler's host lexes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "text_host.h"
#include "tokens/wire.h"

namespace {

using namespace vx;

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
    fuzz::expand(inv, direct);
    fuzz::check_output(inv, direct);
    std::string bad;
    if (!text::read_answer(result, attribute ? args : input, input, via_wire, &bad))
      fuzz::fail("the answer does not read back", bad);
    if (wire_read32(reinterpret_cast<const uint8_t*>(result.data()) + 4) != (s1 > s2 ? s1 : s2))
      fuzz::fail("the answer's span count differs from the input's");
    if (!fuzz::same_tokens(direct, via_wire))
      fuzz::fail("the boundary's output differs from the expansion");
  }
  vexil_free(out);
  return 0;
}
