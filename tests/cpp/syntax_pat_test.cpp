/*
 * Checks the pattern grammar: where a pattern stops, which errors it gives and where, that an
 * invisible group counts as one pattern, and that very deep nesting is refused with an error. The
 * stopping tests go through stops_at, which parses a prefix and returns the next token as text.
 * The others need the whole input to be read or refused.
 */
#include <string>
#include <utility>
#include <string_view>

#include "syntax/syntax.h"
#include "test_util.h"

namespace {

using vxt::Rule;

// The text of the first token a pattern leaves, or "<end>".
std::string stops_at(std::string_view text, Rule rule = Rule::Pat) {
  const vxt::Parsed r = vxt::parse_prefix(rule, text);
  // Failures come back as text that matches no expected token, so the caller's comparison prints
  // the reason.
  if (!r.ok) return "error: " + r.error.text;
  if (r.node.range.begin != 0 || r.node.range.end != r.read) return "bad range";
  // Must come before the print below, which reads the token at `r.read`; at the end of the input
  // there is none.
  if (r.read == r.src.toks.size()) return "<end>";
  return vx::text::print_tokens(r.src.toks, vx::Range{r.read, r.read + 1});
}

// Where a pattern ends decides what select! and statements read next.
TEST(SyntaxPat, StopsWhereThePatternEnds) {
  struct Case {
    const char* text;
    const char* next;
  };
  // Operators are split into characters, so `0.. => 1` stops at `=`. `x || y` stops at the first
  // bar because `||` does not separate alternatives.
  const Case cases[] = {
      {"Some(x) if x > 0", "if"},
      {"a | b = f", "="},
      {"x: u8", ":"},
      {"0.. => 1", "="},
      {"x.. if c", "if"},
      {".. = f", "="},
      {"..=5 = f", "="},
      {"x @ 1..=2, y", ","},
      {"ref x = 1", "="},
      {"S { a } = s", "="},
      {"a::B = b", "="},
      {"-1 | 2 => x", "="},
      {"x || y", "|"},
  };
  for (const Case& k : cases) EXPECT_EQ(stops_at(k.text), k.next) << k.text;
  EXPECT_EQ(stops_at("A | B", Rule::PatNoAlt), "|");
  // Parentheses allow alternatives again, so only the bar outside them stops the pattern.
  EXPECT_EQ(stops_at("(A | B) | C", Rule::PatNoAlt), "|");
}

TEST(SyntaxPat, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // One leading `|` is allowed, so `| ⟦|⟧ a` fails on the second.
  const Case cases[] = {
      {"⟦⟧", "unexpected end of input, expected a pattern"},
      {"⟦{⟧ a }", "expected a pattern"},
      {"(a ⟦b⟧)", "expected `,`"},
      {"[a, ⟦=⟧]", "expected a pattern"},
      {"S { a ⟦b⟧ }", "expected `,`"},
      {"S { a: ⟦}⟧", "unexpected end of input, expected a pattern"},
      {"S { ..⟦,⟧ a }", "unexpected token, expected `}`"},
      {"S { ⟦box⟧ a }", "expected a field pattern"},
      {"1..=⟦⟧", "unexpected end of input, expected the end of the range pattern"},
      {"ref ⟦1⟧", "expected an identifier"},
      {"⟦-⟧ x", "expected a pattern"},
      {"| ⟦|⟧ a", "expected a pattern"},
      {"a |⟦⟧", "unexpected end of input, expected a pattern"},
      {"Some(x) ⟦if⟧ x", "unexpected token"},
  };
  for (const Case& k : cases) EXPECT_TRUE(vxt::parse_fails(Rule::Pat, k.text, k.message)) << k.text;
}

// What a user's macro_rules! hands in for `$p:pat` or `$e:expr`: the group
// is one pattern, alone or as a bound of `$lo..=$hi`.
TEST(SyntaxPat, InvisibleGroupIsOnePattern) {
  for (const char* text : {"⟪Some(x)⟫ | None", "⟪0⟫..=⟪9⟫"}) {
    const vxt::Parsed r = vxt::parse_whole(Rule::Pat, text);
    EXPECT_TRUE(r.ok) << text << ": " << r.error.text;
  }
}

TEST(SyntaxPat, DeepNestingIsAnErrorNotACrash) {
  // A reference nests without a closing token, hence the empty string.
  const std::pair<const char*, const char*> nestings[] = {
      {"(", ")"}, {"[", "]"}, {"&", ""}, {"Some(", ")"}, {"S { a: ", " }"}};
  for (const auto& [open, close] : nestings) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += open;
    text += "x";
    for (int i = 0; i < 2000; ++i) text += close;
    EXPECT_NE(vxt::parse_whole(Rule::Pat, text).read_text().find("nests too deeply"),
              std::string::npos)
        << open;
  }
}

}  // namespace
