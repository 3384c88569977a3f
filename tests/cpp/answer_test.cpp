// The C entry's answer: runs of the engine's own trees travel as source text.
// Read back the way the compiler's host reads it, every answer must give the
// expansion's trees exactly, spans, spacing and origins included.
#include <string>

#include "test_util.h"
#include "tokens/answer.h"

namespace {

using vx::Delim;
using vx::Spacing;

struct ReadBack {
  vx::TokenBuf trees;
  uint32_t records = 0;
  std::string why;
};

ReadBack round_trip(const vx::TokenBuf& out, const vx::TokenBuf& first, const vx::TokenBuf& second,
                    uint32_t span_count) {
  ReadBack r;
  const std::string bytes = vx::answer_encode(out, span_count);
  // The record count is the little-endian u32 at byte 8, after the magic and the span count.
  // Reading from the high byte down, 2C 01 00 00 gives 1, then 1 << 8 | 0x2C = 300. The cast keeps
  // a byte of 0x80 or more from sign-extending over the higher bits.
  for (int k = 3; k >= 0; --k) r.records = r.records << 8 | static_cast<uint8_t>(bytes[8 + k]);
  // A refusal always leaves a reason, so callers can take an empty `why` as success.
  if (!vx::text::read_answer(bytes, first, second, r.trees, &r.why) && r.why.empty())
    r.why = "refused without a reason";
  return r;
}

TEST(Answer, ExpansionsReadBackExactlyAndMostlyAsText) {
  struct Case {
    const char* macro;
    const char* input;
    const char* args;
  };
  const Case cases[] = {
      {"join", "a, f(x).await, async { 1 }, Foo { a: [1; 2] },", ""},
      {"try_join", "a, |x| x?, b", ""},
      {"select", "a = f => 1, b = g => { 2 } complete => 3, default => 4", ""},
      {"select_biased", "Some(v) = f => v, x = g => if c { 1 } else { 2 },", ""},
      {"stream_select", "s1, s2, { s3 }", ""},
      {"test", "async fn t() -> Result<(), E> { let x = f().await?; Ok(x) }", ""},
      {"test", "async fn t() {}", "x"},
      {"select", "a = f => 1, default => 2, default => 3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.macro) + "!(" + c.input + ")");
    const vxt::Expansion e = vxt::expand_text(c.macro, c.input, c.args);
    const bool attribute = std::string(c.macro) == "test";
    const auto spans = static_cast<uint32_t>(e.spans.spans.size());
    // An attribute has two input streams, its arguments before its item; the other macros have
    // one, so their second buffer is empty.
    const ReadBack r = attribute ? round_trip(e.out, e.args, e.input, spans)
                                 : round_trip(e.out, e.input, vx::TokenBuf{}, spans);
    EXPECT_EQ(r.why, "");
    // After a refusal the trees may be incomplete, so comparing them would only add noise; the
    // remaining cases still run.
    if (!r.why.empty()) continue;
    EXPECT_EQ(vxt::exact_diff(r.trees, e.out), "");
    // A compile error is mostly input spans; an expansion mostly the engine's own.
    if (e.out.size() > 100) {
      // Fewer than one record for every four tokens: 120 tokens allow at most 29 records.
      EXPECT_LT(r.records * 4, e.out.size());
    }
  }
}

// Tokens that source text would lex differently must travel as records.
TEST(Answer, TokensTextCannotCarryGoAsRecords) {
  struct Case {
    const char* name;
    void (*build)(vx::Builder&);
  };
  const Case cases[] = {
      {"joint slash before slash or star",
       [](vx::Builder& b) {
         // Printed side by side, these pairs would open a line comment and a block comment,
         // swallowing what follows.
         b.punct('/', Spacing::Joint), b.punct('/', Spacing::Alone), b.ident("x");
         b.punct('/', Spacing::Joint), b.punct('*', Spacing::Alone), b.ident("y");
       }},
      {"lone quote", [](vx::Builder& b) { b.punct('\'', Spacing::Alone), b.ident("a"); }},
      {"quote before a raw identifier",
       [](vx::Builder& b) { b.punct('\'', Spacing::Joint), b.ident("r#a"); }},
      {"joint punct last in its group",
       [](vx::Builder& b) {
         // In text, joint spacing shows only through punctuation directly behind. Here `=` is
         // followed by the closing parenthesis and the later `.` by the brace that the loop below
         // appends, so both would read back as alone.
         b.open(Delim::Paren), b.ident("a"), b.punct('=', Spacing::Joint), b.close();
         b.punct('.', Spacing::Joint);
       }},
      {"joint punct before an identifier or a quote",
       [](vx::Builder& b) {
         b.punct('&', Spacing::Joint), b.ident("a");
         // A lexer takes `'b` as one lifetime, which leaves no separate punctuation character for
         // `&` to join.
         b.punct('&', Spacing::Joint), b.punct('\'', Spacing::Joint), b.ident("b");
       }},
      {"dollar crate", [](vx::Builder& b) { b.ident("$crate"), b.punct(':', Spacing::Joint); b.punct(':', Spacing::Alone), b.ident("x"); }},
      {"none-delimited group",
       [](vx::Builder& b) { b.open(Delim::None), b.ident("a"), b.punct('+', Spacing::Alone), b.ident("b"), b.close(); }},
      {"literals text would split or misread",
       [](vx::Builder& b) { b.literal("-1"), b.literal("r\"x\""), b.literal("b'a'"), b.literal("'c'"); }},
      {"spans other than the call site",
       [](vx::Builder& b) {
         // Text trees all take span 0, so a single nonzero span is enough to rule text out, as
         // with the lone 7 on the bracket group.
         b.ident("a", 3), b.open(Delim::Brace, 4, 5, 6), b.ident("b"), b.close();
         b.open(Delim::Bracket, 0, 7, 0), b.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::TokenBuf out;
    vx::Builder b(out);
    // Each case sits between ordinary trees, so its tokens are also tested against neighbours that
    // text can carry.
    b.ident("before"), b.punct(':', Spacing::Joint), b.punct(':', Spacing::Alone);
    c.build(b);
    b.open(Delim::Brace), b.ident("after"), b.punct('-', Spacing::Joint), b.punct('>', Spacing::Alone), b.close();
    // The span count must exceed every span used, and the largest is 7. The trees are built by
    // hand, so there are no input streams to refer to.
    const ReadBack r = round_trip(out, vx::TokenBuf{}, vx::TokenBuf{}, 9);
    EXPECT_EQ(r.why, "");
    if (!r.why.empty()) continue;
    EXPECT_EQ(vxt::exact_diff(r.trees, out), "");
  }
}

}  // namespace
