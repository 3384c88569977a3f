#include <string>
#include <vector>

#include "lib/error.h"
#include "test_util.h"

namespace {

struct ErrorCase {
  const char* input;
  const char* message;
  const char* start;  // text the error's start span covers, "<call>" for the call site
  const char* at;     // that span as offsets, which tells apart equal texts
};

// Every failure replaces the whole expansion with one compile error, for
// both macros alike.
TEST(JoinErrors, MessagesAndSpans) {
  const ErrorCase cases[] = {
      {",", "expected an expression", ",", "0..1"},
      {"a,,b", "expected an expression", ",", "2..3"},
      {"a b", "expected `,`", "b", "2..3"},
      // A group is reported at its opening delimiter alone.
      {"1 {b}", "expected `,`", "{", "2..3"},
      // Cut off at the end of the input: reported at the call site.
      {"a +", "unexpected end of input, expected an expression", "<call>", "call"},
      {"a, b +", "unexpected end of input, expected an expression", "<call>", "call"},
      // Cut off at the end of a group: reported at its closing delimiter.
      {"(a +)", "unexpected end of input, expected an expression", ")", "4..5"},
      // A group read in part reports its first unread token.
      {"(a b), c", "unexpected token, expected `)`", "b", "3..4"},
      {"x[a b]", "unexpected token, expected `]`", "b", "4..5"},
      // The record parser's own failure comes before a leftover it passed.
      {"(a b) c", "expected `,`", "c", "6..7"},
  };
  for (const char* m : {"join", "try_join"}) {
    for (const ErrorCase& k : cases) {
      SCOPED_TRACE(std::string(m) + ": " + k.input);
      vxt::Expansion e = vxt::expand_text(m, k.input);
      std::vector<vxt::CompileError> errs = vxt::compile_errors(e);
      if (errs.size() != 1) {
        ADD_FAILURE() << "expected one compile error, got:\n" << vx::text::print_source(e.out);
        continue;
      }
      EXPECT_EQ(errs[0].message, k.message);
      EXPECT_EQ(errs[0].start, k.start);
      EXPECT_EQ(vx::text::dump_span(errs[0].start_span, e.spans), k.at);
      EXPECT_EQ(errs[0].end_span, errs[0].start_span);
    }
  }
}

// Errors built directly, the way expansions' own checks build them.
struct Built {
  vxt::Expansion e;
  explicit Built(const char* input) {
    e.input_text = input;
    vx::text::lex(e.input_text, 0, 0, e.input, e.spans, nullptr);
  }
  void report(const vx::ParseError& err) { vx::compile_error_tokens(err, e.out); }
};

TEST(CompileErrorTokens, OverTokensSpansFirstAndLast) {
  Built b("a + b");
  b.report(vx::error_over(b.e.input, vx::Range{0, b.e.input.size()}, "m"));
  // Path and `!` at the first token; braces and literal at the last.
  EXPECT_EQ(vx::text::dump_tokens(b.e.out, b.e.spans),
            "Punct : Joint 0..1\nPunct : Alone 0..1\nIdent core 0..1\nPunct : Joint 0..1\n"
            "Punct : Alone 0..1\nIdent compile_error 0..1\nPunct ! Alone 0..1\n"
            "Group Brace 4..5\n  Literal \"\\\"m\\\"\" 4..5\n");
  std::vector<vxt::CompileError> errs = vxt::compile_errors(b.e);
  ASSERT_EQ(errs.size(), 1u);  // also checks the group's open and close spans
  EXPECT_EQ(errs[0].start, "a");
  EXPECT_EQ(errs[0].end, "b");
}

TEST(CompileErrorTokens, SingleAndEmptySequences) {
  Built one("(x y)");
  one.report(vx::error_over(one.e.input, vx::Range{0, 1}, "m"));
  std::vector<vxt::CompileError> errs = vxt::compile_errors(one.e);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].start, "(x y)");
  EXPECT_EQ(errs[0].end, "(x y)");

  Built none("x");
  none.report(vx::error_over(none.e.input, vx::Range{1, 1}, "m"));
  for (const vx::Token& t : none.e.out.toks) {
    EXPECT_EQ(t.span, vx::kCallSite);
    if (t.kind != vx::TokKind::Group) continue;
    EXPECT_EQ(t.open, vx::kCallSite);
    EXPECT_EQ(t.close, vx::kCallSite);
  }
  EXPECT_EQ(vxt::compile_errors(none.e).size(), 1u);
}

// A message with quotes, backslashes and control characters still makes one
// well-formed string literal whose value is the message.
TEST(CompileErrorTokens, MessageIsEscaped) {
  const std::string message = "say \"hi\" \\ to\n\tall\x01";
  Built b("");
  b.report(vx::error_at(vx::kCallSite, message));
  std::vector<vxt::CompileError> errs = vxt::compile_errors(b.e);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].message, message);
  const std::string lit(b.e.out.str(b.e.out.size() - 1));
  vxt::Lexed back = vxt::lex_or_fail(lit);
  ASSERT_EQ(back.toks.size(), 1u);
  EXPECT_EQ(back.toks[0].kind, vx::TokKind::Literal);
  EXPECT_EQ(back.toks.str(0), lit);
}

}  // namespace
