#include <string>
#include <vector>

#include "entry/compile_error.h"
#include "test_util.h"

namespace {

// Every failure replaces the whole expansion with one compile error, for
// both macros alike.
TEST(JoinErrors, MessagesAndSpans) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"⟦,⟧", "expected an expression"},
      {"a,⟦,⟧b", "expected an expression"},
      {"a ⟦b⟧", "expected `,`"},
      // A group is reported at its opening delimiter alone.
      {"1 ⟦{⟧b}", "expected `,`"},
      // Cut off at the end of the input: reported at the call site.
      {"a +⟦⟧", "unexpected end of input, expected an expression"},
      {"a, b +⟦⟧", "unexpected end of input, expected an expression"},
      // Cut off at the end of a group: reported at its closing delimiter.
      {"(a +⟦)⟧", "unexpected end of input, expected an expression"},
      // A group read in part reports its first unread token.
      {"(a ⟦b⟧), c", "unexpected token, expected `)`"},
      {"x[a ⟦b⟧]", "unexpected token, expected `]`"},
      // The record parser's own failure comes before a leftover it passed.
      {"(a b) ⟦c⟧", "expected `,`"},
  };
  for (const char* m : {"join", "try_join"}) {
    for (const Case& k : cases)
      EXPECT_TRUE(vxt::fails_with(m, k.input, k.message)) << m << ": " << k.input;
  }
}

// Errors built directly, the way expansions' own checks build them.
struct Built {
  vxt::Expansion e;
  // `input` marks where the error must land.
  explicit Built(const char* input) {
    vxt::Lexed l = vxt::lex_or_fail(input);
    e.input_text = l.text;
    e.marks = l.marks;
    e.input = l.toks;
    e.spans = l.spans;
  }
  void report(const vx::ParseError& err) { vx::compile_error_tokens(err, e.out); }
};

TEST(CompileErrorTokens, OverTokensSpansFirstAndLast) {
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
  one.report(vx::error_over(one.e.input, vx::Range{0, 1}, "m"));
  EXPECT_TRUE(vxt::reports(one.e, "m"));

  Built none("x⟦⟧");
  none.report(vx::error_over(none.e.input, vx::Range{1, 1}, "m"));
  for (const vx::Token& t : none.e.out.toks) {
    EXPECT_EQ(t.span, vx::kCallSite);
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
  b.report(vx::error_at(vx::kCallSite, message));
  EXPECT_TRUE(vxt::reports(b.e, message));
  const std::string lit(b.e.out.str(b.e.out.size() - 1));
  vxt::Lexed back = vxt::lex_or_fail(lit);
  ASSERT_EQ(back.toks.size(), 1u);
  EXPECT_EQ(back.toks[0].kind, vx::TokKind::Literal);
  EXPECT_EQ(back.toks.str(0), lit);
}

}  // namespace
