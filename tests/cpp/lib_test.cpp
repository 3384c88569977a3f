// The top of the engine: the tokens that replace a failed expansion, and the
// C entry's answer to buffers no host should send.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/compile_error.h"
#include "lib/entry.h"
#include "test_util.h"
#include "tokens/wire.h"

namespace {

// Errors built directly, the way expansions' own checks build them.
struct Built {
  // A full expansion record rather than just an output buffer, because `vxt::reports` checks the
  // output against the marks and spans of the input.
  vxt::Expansion e;
  // `input` marks where the error must land.
  explicit Built(const char* input) {
    vxt::Lexed l = vxt::lex_or_fail(input);
    e.input_text = l.text;
    // The marks come from the same lexing as the tokens and spans, so positions in all of them
    // agree.
    e.marks = l.marks;
    e.input = l.toks;
    e.spans = l.spans;
  }
  // No macro runs: the error's tokens go straight into `e.out`. The tests call this once per
  // object, on an output that is still empty.
  void report(const vx::ParseError& err) { vx::compile_error_tokens(err, e.out); }
};

TEST(CompileErrorTokens, OverTokensSpansFirstAndLast) {
  // The marks are no part of the lexed text: it reads `a + b`, which puts the marked tokens at
  // 0..1 and 4..5, the spans expected below.
  Built b("⟦a⟧ + ⟦b⟧");
  b.report(vx::error_over(b.e.input, vx::Range{0, b.e.input.size()}, "m"));
  // Path and `!` at the first token; braces and literal at the last.
  EXPECT_EQ(vx::text::dump_tokens(b.e.out, b.e.spans),
            "Punct : Joint 0..1\nPunct : Alone 0..1\nIdent core 0..1\nPunct : Joint 0..1\n"
            "Punct : Alone 0..1\nIdent compile_error 0..1\nPunct ! Alone 0..1\n"
            "Group Brace 4..5\n  Literal \"\\\"m\\\"\" 4..5\n");
  // Also checks the group's open and close spans.
  EXPECT_TRUE(vxt::reports(b.e, "m"));
}

TEST(CompileErrorTokens, SingleAndEmptySequences) {
  Built one("⟦(x y)⟧");
  // The range ends at 1, although the group's children sit at 1 and 2 in the flat buffer. Naming
  // the group's own token is enough for the error to cover the group up to its closing delimiter.
  one.report(vx::error_over(one.e.input, vx::Range{0, 1}, "m"));
  EXPECT_TRUE(vxt::reports(one.e, "m"));

  Built none("x⟦⟧");
  // An empty range has no first or last token to take a span from, so the call site has to stand
  // in.
  none.report(vx::error_over(none.e.input, vx::Range{1, 1}, "m"));
  for (const vx::Token& t : none.e.out.toks) {
    EXPECT_EQ(t.span, vx::kCallSite);
    // The open and close spans are checked on groups only.
    if (t.kind != vx::TokKind::Group) continue;
    EXPECT_EQ(t.open, vx::kCallSite);
    EXPECT_EQ(t.close, vx::kCallSite);
  }
  EXPECT_TRUE(vxt::reports(none.e, "m"));
}

// A message with quotes, backslashes and control characters still makes one
// well-formed string literal whose value is the message.
TEST(CompileErrorTokens, MessageIsEscaped) {
  const std::string message = "say \"hi\" \\ to\n\tall\x01";
  Built b("⟦⟧");
  // The call site matches the empty mark in the input above, as in the empty range of the test
  // before.
  b.report(vx::error_at(vx::kCallSite, message));
  EXPECT_TRUE(vxt::reports(b.e, message));
  // The literal is the last token of the output: it is the only child of the brace group, and
  // closing braces take no place in the buffer.
  const std::string lit(b.e.out.str(b.e.out.size() - 1));
  vxt::Lexed back = vxt::lex_or_fail(lit);
  // A quote left unescaped would end the literal early and give more tokens or a lexing error.
  ASSERT_EQ(back.toks.size(), 1u);
  EXPECT_EQ(back.toks[0].kind, vx::TokKind::Literal);
  EXPECT_EQ(back.toks.str(0), lit);
}

// --- the C entry ------------------------------------------------------------

struct Rec {
  // `flag` is the delimiter of a group or the spacing of a punct; `ch` is the punct's character.
  uint8_t kind, flag, ch;
  // For tokens with text, `a` is the offset and `b` the length in the text block. For a group, `a`
  // counts child trees, not records: a group claiming 2, followed by a group claiming 1 and an
  // identifier, is one tree short.
  uint32_t a, b, span, open, close;
};

void put32(std::string& s, uint32_t v) {
  // Lowest byte first on any host: 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A wire buffer as written, right or wrong; `records` < 0 counts `recs`.
std::string wire(uint32_t spans, std::string_view text, std::initializer_list<Rec> recs,
                 int64_t records = -1, uint32_t magic = vx::kWireMagic) {
  std::string s;
  put32(s, magic);
  put32(s, spans);
  // A count given by the caller is written as it is, so the header can disagree with the records
  // that follow.
  put32(s, records < 0 ? static_cast<uint32_t>(recs.size()) : static_cast<uint32_t>(records));
  put32(s, static_cast<uint32_t>(text.size()));
  // The text sits between the 16-byte header and the records without padding: with the text `a`,
  // the first record starts at byte 17.
  s.append(text);
  for (const Rec& r : recs) {
    s.push_back(static_cast<char>(r.kind));
    s.push_back(static_cast<char>(r.flag));
    s.push_back(static_cast<char>(r.ch));
    // Fills the three small fields up to four bytes, which makes a record 4 + 5 * 4 = 24 bytes
    // long.
    s.push_back(0);
    for (uint32_t v : {r.a, r.b, r.span, r.open, r.close}) put32(s, v);
  }
  return s;
}

// Status 0 comes with a wire buffer in `bytes`, status 1 with the error message.
struct Answer {
  int status;
  std::string bytes;
};

Answer call(uint32_t macro, const std::string& first, const std::string& second = "") {
  uint8_t* out = nullptr;
  size_t len = 0;
  const int rc = vexil_expand(macro, reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                              reinterpret_cast<const uint8_t*>(second.data()), second.size(),
                              &out, &len);
  Answer a{rc, std::string(reinterpret_cast<char*>(out), len)};
  // The buffer belongs to the library and goes back through its own function, after the bytes have
  // been copied out above.
  vexil_free(out);
  return a;
}

// Indices into the macro table. `kTest` is an attribute and takes its item as the second buffer;
// the calls with `kJoin` leave that one empty.
constexpr uint32_t kJoin = 0, kTest = 4;
const Rec kIdentA{1, 0, 0, 0, 1, 1, 0, 0};  // `a` at span 1

struct Malformed {
  const char* name;
  // A `std::string` and not a C string, because wire buffers are full of zero bytes.
  std::string bytes;
  const char* why;
};

TEST(Boundary, MalformedBuffersAreRefusedAndTheNextCallWorks) {
  const std::string good = wire(2, "a", {kIdentA});
  std::string truncated = good;
  // 16 + 1 + 24 bytes become 40 instead of 41, while the header still claims one whole record.
  truncated.pop_back();
  // Valid span numbers lie below the span count, so 2 is unknown in a table of two. The text
  // offset 0xFFFFFFFF with length 2 would wrap to 1 in 32-bit arithmetic and seem to fit the
  // one-byte text; the bounds check must not be fooled by that.
  const Malformed cases[] = {
      {"empty", "", "token buffer has no valid header"},
      {"short_header", good.substr(0, 10), "token buffer has no valid header"},
      {"wrong_magic", wire(2, "a", {kIdentA}, -1, 0x31575857u), "token buffer has no valid header"},
      {"truncated_record", truncated, "token buffer size does not match its header"},
      {"more_records_claimed", wire(2, "a", {kIdentA}, 2), "token buffer size does not match its header"},
      {"no_span_table", wire(0, "a", {kIdentA}), "token buffer size does not match its header"},
      {"unknown_span", wire(2, "a", {{1, 0, 0, 0, 1, 2, 0, 0}}), "token record names an unknown span"},
      {"unknown_close_span", wire(2, "", {{0, 0, 0, 0, 0, 1, 1, 9}}), "token record names an unknown span"},
      {"group_past_the_end", wire(2, "a", {{0, 0, 0, 2, 0, 1, 1, 1}, kIdentA}), "group record is malformed"},
      {"unknown_delimiter", wire(2, "", {{0, 4, 0, 0, 0, 1, 1, 1}}), "group record is malformed"},
      {"group_short_of_children",
       wire(2, "a", {{0, 0, 0, 2, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1}, kIdentA}),
       "group record claims more trees than the buffer holds"},
      {"text_past_the_end", wire(2, "a", {{1, 0, 0, 0, 2, 1, 0, 0}}), "token text lies outside the buffer"},
      {"text_offset_past_the_end", wire(2, "a", {{3, 0, 0, 0xFFFFFFFFu, 2, 1, 0, 0}}),
       "token text lies outside the buffer"},
      {"empty_text", wire(2, "a", {{1, 0, 0, 0, 0, 1, 0, 0}}), "token text lies outside the buffer"},
      {"letter_as_punct", wire(2, "", {{2, 0, 'a', 0, 0, 1, 0, 0}}), "punctuation record is malformed"},
      {"bad_spacing", wire(2, "", {{2, 2, '+', 0, 0, 1, 0, 0}}), "punctuation record is malformed"},
      {"origin_in_input", wire(2, "", {{4, 0, 0, 0, 0, 1, 0, 0}}), "token record has an unknown kind"},
  };
  for (const Malformed& m : cases) {
    SCOPED_TRACE(m.name);
    const Answer a = call(kJoin, m.bytes);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.bytes, std::string("vexil: malformed token buffer: ") + m.why);
    // The attribute's item goes through the same check.
    const Answer item = call(kTest, wire(1, "", {}), m.bytes);
    // The first buffer of this call is well formed and empty, so the refusal can only come from
    // the item.
    EXPECT_EQ(item.status, 1);
    EXPECT_EQ(item.bytes, std::string("vexil: malformed token buffer: ") + m.why);
    // Nothing is left behind: the next call expands.
    const Answer next = call(kJoin, good);
    EXPECT_EQ(next.status, 0);
    // More than a bare header means that the expansion produced tokens.
    EXPECT_GT(next.bytes.size(), vx::kWireHeader);
  }
}

TEST(Boundary, UnknownMacroIndexIsAFaultAndTheNextCallWorks) {
  const std::string good = wire(2, "a", {kIdentA});
  // The first index past the table and the largest possible one, the two ends of the invalid
  // range.
  for (uint32_t index : {uint32_t{vx::kMacroCount}, 0xFFFFFFFFu}) {
    const Answer a = call(index, good);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.bytes, "vexil: unknown macro index");
  }
  EXPECT_EQ(call(kJoin, good).status, 0);
}

}  // namespace
