#include <string>
#include <utility>
#include <string_view>

#include "syntax/examples.h"
#include "syntax/syntax.h"
#include "test_util.h"

namespace {

using vx::Cursor;
using vx::Parser;
using vx::Range;

bool whole_pat(Parser& p, Cursor& c, void*) {
  Range r;
  return vx::parse_pat(p, c, &r);
}

// "" when `text` reads whole as a pattern, else "message @ span text".
std::string read_pat(std::string_view text) {
  vxt::Expansion e;
  e.input_text = std::string(text);
  vxt::Lexed l = vxt::lex_or_fail(text);
  e.spans = l.spans;
  Parser p(l.toks);
  if (vx::parse_whole_input(p, whole_pat, nullptr)) return "";
  const vx::ParseError& m = p.error;
  return m.text + " @ " + e.text_of(m.start);
}

// The text of the first token a pattern leaves, or "<end>".
std::string stops_at(std::string_view text, bool alternatives = true) {
  vxt::Lexed l = vxt::lex_or_fail(text);
  Parser p(l.toks);
  Cursor c = vx::top_cursor(p);
  Range r;
  bool ok = alternatives ? vx::parse_pat(p, c, &r) : vx::parse_pat_no_alt(p, c, &r);
  if (!ok) return "error: " + p.error.text;
  if (r.begin != 0 || r.end != c.pos) return "bad range";
  if (vx::at_end(c)) return "<end>";
  const vx::Token& t = l.toks[c.pos];
  return t.kind == vx::TokKind::Punct ? std::string(1, t.ch) : std::string(l.toks.str(t));
}

TEST(SyntaxPat, ExamplesReadWhole) {
  vx::ExampleTables all = vx::pat_examples();
  for (size_t t = 0; t < all.count; ++t) {
    const vx::ExampleTable& table = all.tables[t];
    for (size_t i = 0; i < table.count; ++i) {
      ASSERT_EQ(table.items[i].rule, vx::GrammarRule::Pat) << table.function;
      EXPECT_EQ(read_pat(table.items[i].text), "")
          << table.function << ": " << table.items[i].text;
    }
  }
}

// Where a pattern ends decides what select! and statements read next.
TEST(SyntaxPat, StopsWhereThePatternEnds) {
  struct Case {
    const char* text;
    const char* next;
  };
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
  EXPECT_EQ(stops_at("A | B", false), "|");
  EXPECT_EQ(stops_at("(A | B) | C", false), "|");
}

TEST(SyntaxPat, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected end of input, expected a pattern @ <call>"},
      {"{ a }", "expected a pattern @ {"},
      {"(a b)", "expected `,` @ b"},
      {"[a, =]", "expected a pattern @ ="},
      {"S { a b }", "expected `,` @ b"},
      {"S { a: }", "unexpected end of input, expected a pattern @ }"},
      {"S { .., a }", "unexpected token, expected `}` @ ,"},
      {"S { box a }", "expected a field pattern @ box"},
      {"1..=", "unexpected end of input, expected the end of the range pattern @ <call>"},
      {"ref 1", "expected an identifier @ 1"},
      {"- x", "expected a pattern @ -"},
      {"| | a", "expected a pattern @ |"},
      {"a |", "unexpected end of input, expected a pattern @ <call>"},
      {"Some(x) if x", "unexpected token @ if"},
  };
  for (const Case& k : cases) EXPECT_EQ(read_pat(k.text), k.error) << k.text;
}

// What a user's macro_rules! hands in for `$p:pat` or `$e:expr`.
TEST(SyntaxPat, InvisibleGroupIsOnePattern) {
  vxt::Lexed some = vxt::lex_or_fail("Some(x)");
  vxt::Lexed rest = vxt::lex_or_fail("| None");
  vx::TokenBuf buf;
  vx::Builder b(buf);
  b.open(vx::Delim::None);
  b.splice(some.toks, Range{0, some.toks.size()});
  b.close();
  b.splice(rest.toks, Range{0, rest.toks.size()});
  // `$lo..=$hi`, both bounds invisible groups.
  vx::TokenBuf range;
  vx::Builder r(range);
  r.open(vx::Delim::None);
  r.literal("0");
  r.close();
  r.punct('.', vx::Spacing::Joint);
  r.punct('.', vx::Spacing::Joint);
  r.punct('=', vx::Spacing::Alone);
  r.open(vx::Delim::None);
  r.literal("9");
  r.close();
  for (const vx::TokenBuf* input : {&buf, &range}) {
    Parser p(*input);
    EXPECT_TRUE(vx::parse_whole_input(p, whole_pat, nullptr))
        << p.error.text;
  }
}

TEST(SyntaxPat, DeepNestingIsAnErrorNotACrash) {
  const std::pair<const char*, const char*> nestings[] = {
      {"(", ")"}, {"[", "]"}, {"&", ""}, {"Some(", ")"}, {"S { a: ", " }"}};
  for (const auto& [open, close] : nestings) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += open;
    text += "x";
    for (int i = 0; i < 2000; ++i) text += close;
    EXPECT_NE(read_pat(text).find("nests too deeply"), std::string::npos) << open;
  }
}

}  // namespace
