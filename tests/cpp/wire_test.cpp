#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/entry.h"
#include "test_util.h"
#include "tokens/answer.h"
#include "tokens/wire.h"

namespace {

// Mixes a lifetime, nested groups, multi-character operators, a byte string and a float, so that
// one round trip covers many token shapes.
constexpr const char* kSample = "fn f<'a>(x: &'a [u8; 3]) -> b\"z\" { x::y += 1.5e3 }";

// A lexed buffer whose tokens are treated as new, so they encode in full.
vxt::Lexed fresh(const char* text) {
  // Lexing gives tokens an origin, which the encoder would turn into origin records, and the
  // decoder refuses those in input.
  vxt::Lexed l = vxt::lex_or_fail(text);
  for (vx::Token& t : l.toks.toks) t.origin = vx::kNoOrigin;
  return l;
}

// `base` is the origin given to the first decoded record; later ones count up from it. On failure
// `why` holds the reason.
bool decode(const std::string& bytes, vx::TokenBuf& out, uint32_t* spans, std::string& why,
            uint32_t base = 0) {
  return vx::wire_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), base,
                         out, spans, why);
}

// Little-endian, whatever the machine: bytes 04 01 00 00 read as 260. The cast to uint8_t keeps a
// byte above 127 from sign-extending over the higher bits.
uint32_t rd32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(s[at + k]);
  return v;
}
void wr32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}
// Depends on the text length in the header, so offsets must be taken before a test corrupts that
// field.
size_t record_at(const std::string& s, uint32_t i) {
  return vx::kWireHeader + rd32(s, 12) + static_cast<size_t>(i) * vx::kWireRecord;
}

TEST(Wire, RoundTripKeepsEveryTreeAndSpan) {
  vxt::Lexed l = fresh(kSample);
  const uint32_t span_count = static_cast<uint32_t>(l.spans.spans.size());
  const std::string bytes = vx::wire_encode(l.toks, span_count);
  vx::TokenBuf back;
  uint32_t spans = 0;
  std::string why;
  // A base of 100 tells an origin built as base plus index from a bare index; span numbers must
  // not be shifted by it.
  ASSERT_TRUE(decode(bytes, back, &spans, why, 100)) << why;
  EXPECT_EQ(spans, span_count);
  EXPECT_EQ(vxt::token_diff(back, l.toks), "");
  // Stops here on a size mismatch, since the loop indexes both buffers. The loop is needed because
  // token_diff ignores spans.
  ASSERT_EQ(back.size(), l.toks.size());
  for (uint32_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].span, l.toks[i].span);
    EXPECT_EQ(back[i].skip, l.toks[i].skip);
    if (back[i].kind == vx::TokKind::Group) {
      EXPECT_EQ(back[i].open, l.toks[i].open);
      EXPECT_EQ(back[i].close, l.toks[i].close);
    } else {
      // A token's text offset lies where a group's delimiter spans do; none
      // of it may leak into the record's delimiter fields.
      EXPECT_EQ(rd32(bytes, record_at(bytes, i) + 16), 0u) << i;
      EXPECT_EQ(rd32(bytes, record_at(bytes, i) + 20), 0u) << i;
    }
    EXPECT_EQ(back[i].origin, 100 + i);
  }
}

// A tree copied unchanged goes back as one origin record, a group with all
// its contents included; new trees are written out.
TEST(Wire, UnchangedTreesBecomeOriginRecords) {
  // Not `fresh`: the origins must survive for the splices to be recognised. Trees are numbered
  // flat, contents after their group: a 0, group 1, b 2, c 3, d 4.
  vxt::Lexed in = vxt::lex_or_fail("a (b c) d");
  vx::TokenBuf out;
  vx::Builder b(out);
  b.open(vx::Delim::Brace);
  b.splice(in.toks, vx::Range{1, 4});  // the group `(b c)`, origin 1
  b.ident("new");
  b.splice(in.toks, vx::Range{4, 5});  // `d`, origin 4
  b.close();
  const std::string bytes = vx::wire_encode(out, 9);
  // The output holds six trees, but `b` and `c` travel inside the origin record of their group.
  ASSERT_EQ(rd32(bytes, 8), 4u);  // brace group, origin, ident, origin
  const uint8_t kinds[] = {0, 4, 1, 4};
  // The field at byte 4 depends on the kind: a child count for the group (3), the input index for
  // an origin (1 and 4). For the ident it is a text offset, which is not checked, so its 0 is only
  // a filler.
  const uint32_t a[] = {3, 1, 0, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<uint8_t>(bytes[record_at(bytes, i)]), kinds[i]);
    if (kinds[i] != 1) {
      EXPECT_EQ(rd32(bytes, record_at(bytes, i) + 4), a[i]);
    }
  }
}

// The engine's decoder and the text host's answer reader share one reader,
// so both refuse each malformed record with the same reason.
TEST(Wire, MalformedBuffersAreRefused) {
  vxt::Lexed l = fresh("f(x) + \"s\"");  // ident, group(ident), punct, literal
  const std::string good = vx::wire_encode(l.toks, static_cast<uint32_t>(l.spans.spans.size()));
  {
    vx::TokenBuf ok;
    uint32_t spans;
    std::string why;
    ASSERT_TRUE(decode(good, ok, &spans, why)) << why;
  }
  auto edit = [&](auto change) {
    std::string s = good;
    change(s);
    return s;
  };
  const size_t r0 = record_at(good, 0), r1 = record_at(good, 1), r3 = record_at(good, 3),
               r4 = record_at(good, 4);
  struct Bad {
    const char* what;
    std::string bytes;
  };
  const Bad cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 10)},
      {"truncated record", good.substr(0, good.size() - 1)},
      {"trailing byte", good + '\0'},
      {"bad magic", edit([](std::string& s) { s[0] = 'X'; })},
      {"no spans", edit([](std::string& s) { wr32(s, 4, 0); })},
      {"more records than bytes", edit([](std::string& s) { wr32(s, 8, rd32(s, 8) + 1); })},
      {"text longer than buffer", edit([](std::string& s) { wr32(s, 12, 1u << 30); })},
      {"span past the table", edit([&](std::string& s) { wr32(s, r0 + 12, rd32(s, 4)); })},
      {"open span past the table", edit([&](std::string& s) { wr32(s, r1 + 16, 1u << 31); })},
      {"delimiter span on a token", edit([&](std::string& s) { wr32(s, r0 + 20, 1); })},
      {"text offset past the end", edit([&](std::string& s) { wr32(s, r0 + 4, rd32(s, 12)); })},
      {"text running past the end", edit([&](std::string& s) { wr32(s, r4 + 8, 0xFFFFFFFFu); })},
      {"empty text", edit([&](std::string& s) { wr32(s, r0 + 8, 0); })},
      {"group claims the rest and more", edit([&](std::string& s) { wr32(s, r1 + 4, 4); })},
      {"bad delimiter", edit([&](std::string& s) { s[r1 + 1] = 4; })},
      {"bad spacing", edit([&](std::string& s) { s[r3 + 1] = 2; })},
      {"punct without char", edit([&](std::string& s) { s[r3 + 2] = 0; })},
      {"punct the compiler cannot hold", edit([&](std::string& s) { s[r3 + 2] = 'a'; })},
      {"unknown kind", edit([&](std::string& s) { s[r0] = 9; })},
  };
  const vx::TokenBuf none;
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    vx::TokenBuf out;
    uint32_t spans = 0;
    std::string why, answer_why;
    EXPECT_FALSE(decode(c.bytes, out, &spans, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(vx::text::read_answer(c.bytes, none, none, out, &answer_why));
    EXPECT_EQ(answer_why, why);
  }
  // Origin and text records belong to answers alone.
  for (uint8_t kind : {vx::kWireOrigin, vx::kWireText}) {
    SCOPED_TRACE(kind);
    std::string s = edit([&](std::string& b) { b[r0] = static_cast<char>(kind); });
    vx::TokenBuf out;
    uint32_t spans = 0;
    std::string why;
    EXPECT_FALSE(decode(s, out, &spans, why));
    EXPECT_EQ(why, "token record has an unknown kind");
  }
  // Children that nest deeper than the buffer holds: outer claims one child,
  // the inner group claims two but only one tree follows.
  vx::TokenBuf nested;
  vx::Builder nb(nested);
  nb.open(vx::Delim::Paren);
  nb.open(vx::Delim::Paren);
  nb.ident("x");
  nb.close();
  nb.close();
  std::string s = vx::wire_encode(nested, 1);
  wr32(s, record_at(s, 1) + 4, 2);
  vx::TokenBuf out;
  uint32_t spans;
  std::string why, answer_why;
  EXPECT_FALSE(decode(s, out, &spans, why));
  EXPECT_FALSE(vx::text::read_answer(s, none, none, out, &answer_why));
  EXPECT_EQ(answer_why, why);
}

// What only an answer can get wrong: an origin past the input trees, text
// that lexes to no tokens.
TEST(Wire, AnswersNamingNoInputOrNoTokensAreRefused) {
  const vxt::Lexed in = vxt::lex_or_fail("a (b)");
  vx::TokenBuf out;
  vx::Builder b(out);
  b.splice(in.toks, vx::Range{0, 1});
  b.ident("new");
  const std::string good = vx::answer_encode(out, 4);
  const size_t origin = record_at(good, 0), text = record_at(good, 1);
  ASSERT_EQ(static_cast<uint8_t>(good[origin]), vx::kWireOrigin);
  ASSERT_EQ(static_cast<uint8_t>(good[text]), vx::kWireText);
  const vx::TokenBuf none;
  auto read = [&](const std::string& bytes, const vx::TokenBuf& first,
                  const vx::TokenBuf& second, std::string& why) {
    vx::TokenBuf back;
    why.clear();
    return vx::text::read_answer(bytes, first, second, back, &why) ? vx::text::print_tokens(back, vx::Range{0, back.size()}) : "";
  };
  std::string why;
  EXPECT_EQ(read(good, in.toks, none, why), "a new") << why;

  std::string past = good;
  wr32(past, origin + 4, 3);
  EXPECT_EQ(read(past, in.toks, none, why), "");
  EXPECT_EQ(why, "origin record names an unknown input tree");
  // Past the first input it names the second's trees.
  EXPECT_EQ(read(past, none, in.toks, why), "") << "an origin past both";
  wr32(past, origin + 4, 1);
  EXPECT_EQ(read(past, none, in.toks, why), "( b ) new") << why;

  std::string blank = good;
  for (uint32_t k = 0; k < rd32(good, text + 8); ++k) blank[vx::kWireHeader + rd32(good, text + 4) + k] = ' ';
  EXPECT_EQ(read(blank, in.toks, none, why), "");
  EXPECT_EQ(why, "a text record does not lex to tokens");
}

// The C entry: decode, expand, encode; faults come back as messages.
TEST(Wire, CEntryExpandsAndReportsFaults) {
  vxt::Lexed l = fresh("a, b");
  for (uint32_t i = 0; i < l.toks.size(); ++i) l.toks.toks[i].origin = vx::kNoOrigin;
  const std::string in = vx::wire_encode(l.toks, static_cast<uint32_t>(l.spans.spans.size()));
  uint8_t* out = nullptr;
  size_t len = 0;
  // Returns 0 on success and hands back a buffer that must go to vexil_free. The absent second
  // input is passed as null with length 0.
  ASSERT_EQ(::vexil_expand(0, reinterpret_cast<const uint8_t*>(in.data()), in.size(), nullptr,
                             0, &out, &len),
            0);
  std::string bytes(reinterpret_cast<char*>(out), len);
  ::vexil_free(out);
  // `a` and `b` come back as origin records 0 and 2.
  std::vector<uint32_t> origins;
  // The input records are `a` 0, the comma 1 and `b` 2, so a 1 here would mean the comma was
  // copied through. Records are flat, so this scan also finds origins nested inside groups.
  for (uint32_t i = 0; i < rd32(bytes, 8); ++i)
    if (bytes[record_at(bytes, i)] == 4) origins.push_back(rd32(bytes, record_at(bytes, i) + 4));
  EXPECT_EQ(origins, (std::vector<uint32_t>{0, 2}));

  const std::string junk = "nonsense-bytes-here";
  // A failing call returns 1 and still fills `out`, with the message in place of the encoded
  // tokens, so it is freed the same way.
  for (uint32_t index : {0u, 6u}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(::vexil_expand(index, reinterpret_cast<const uint8_t*>(junk.data()), junk.size(),
                               nullptr, 0, &out, &len),
              1);
    EXPECT_NE(std::string(reinterpret_cast<char*>(out), len).find("vexil:"), std::string::npos);
    ::vexil_free(out);
  }
}

}  // namespace
