// What a user's macro_rules! hands on: an `$e:expr`, `$t:ty` or `$s:stmt`
// arrives as one invisible group (⟪ ⟫ in the test texts). Such a group is
// one operand, type or statement, whatever it holds, and comes out whole.
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using Texts = std::vector<std::string>;

TEST(Fragments, ExpandWithTheGroupsKept) {
  struct Case {
    const char* macro;
    const char* input;
    const char* part;  // of the expansion's token line
  };
  const Case cases[] = {
      // Expressions: a group binds as one operand.
      {"join", "⟪a + b⟫ * c, ⟪f()⟫", "maybe_done ( ⟪ a + b ⟫ * c ) ;"},
      {"join", "⟪a + b⟫ * c, ⟪f()⟫", "maybe_done ( ⟪ f ( ) ⟫ ) ;"},
      {"select", "⟪Some(x)⟫ = f => ⟪x + 1⟫", "__PrivResult :: _0 ( ⟪ Some ( x ) ⟫ ) => ⟪ x + 1 ⟫ ,"},
      // An operand in a group is no path, so it is bound first.
      {"select", "x = ⟪fut⟫ => 1", "let mut _0 = ⟪ fut ⟫ ;"},
      {"stream_select", "⟪a⟫, ⟪b⟫", "StreamSelect ( Some ( ⟪ a ⟫ ) , Some ( ⟪ b ⟫ ) ) }"},
      // Types: a group takes no generic arguments, and a `+` inside it is
      // no ambiguous bound.
      {"join", "x as ⟪u8⟫ < y", "maybe_done ( x as ⟪ u8 ⟫ < y ) ;"},
      {"join", "x as ⟪&dyn A + B⟫", "maybe_done ( x as ⟪ & dyn A + B ⟫ ) ;"},
      {"join", "|x: ⟪Vec<u8>⟫| x, f::<⟪T⟫>()", "maybe_done ( | x : ⟪ Vec < u8 > ⟫ | x ) ;"},
      {"join", "|x: ⟪Vec<u8>⟫| x, f::<⟪T⟫>()", "maybe_done ( f ::< ⟪ T ⟫ > ( ) ) ;"},
      {"test", "async fn t() -> ⟪Result<(), E>⟫ { Ok(()) }",
       "fn t ( ) -> ⟪ Result < ( ) , E > ⟫ {"},
      {"test", "async fn t(x: ⟪T⟫) {}", "fn t ( x : ⟪ T ⟫ ) {"},
      // Statements: a group holding one needs no `;` after it.
      {"join", "async { ⟪let x = 1⟫ ⟪let y = 2⟫ x }",
       "maybe_done ( async { ⟪ let x = 1 ⟫ ⟪ let y = 2 ⟫ x } ) ;"},
      {"test", "async fn t() { ⟪let x = 1⟫; ⟪x⟫ }", "async { ⟪ let x = 1 ⟫ ; ⟪ x ⟫ } ) }"},
      {"test", "async fn t() { ⟪#[allow(unused)] let x = 1⟫ }",
       "async { ⟪ # [ allow ( unused ) ] let x = 1 ⟫ } ) }"},
      {"test", "async fn t() { ⟪fn f() {}⟫ f() }", "async { ⟪ fn f ( ) { } ⟫ f ( ) } ) }"},
      {"test", "async fn t() { ⟪let x: ⟪u8⟫ = 1⟫ }", "async { ⟪ let x : ⟪ u8 ⟫ = 1 ⟫ } ) }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.macro) + "!(" + c.input + ")");
    const vxt::Expansion e = vxt::expand_text(c.macro, c.input);
    ASSERT_TRUE(vxt::compile_errors(e).empty()) << vx::text::print_source(e.out);
    const std::string line = vxt::tokens_of(e.out);
    EXPECT_NE(line.find(c.part), std::string::npos) << line;
  }
}

// A group with nothing in it is no token at all.
TEST(Fragments, EmptyGroupsAreNothing) {
  EXPECT_EQ(vxt::expand_tokens("join", "a, ⟪⟫"), vxt::expand_tokens("join", "a"));
  EXPECT_EQ(vxt::expand_tokens("join", "⟪⟫"), vxt::expand_tokens("join", ""));
  EXPECT_EQ(vxt::expand_tokens("test", "async fn t() {} ⟪⟫"),
            vxt::expand_tokens("test", "async fn t() {}"));
}

TEST(Fragments, Errors) {
  struct Case {
    const char* macro;
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      // A group that stands where a `,` must is reported at its opening
      // delimiter, as any group is.
      {"join", "⟪a⟫ ⟦⟪⟧b⟫", "expected `,`"},
      {"stream_select", "⟪a⟫ ⟦⟪⟧b⟫", "expected `,`"},
      {"join", "⟪a⟫,⟦,⟧ b", "expected an expression"},
      {"select", "x = f => ⟪1⟫ ⟦y⟧ = g => 2", "expected `,`"},
      // A leftover inside a group is the group's, not the parentheses'.
      {"join", "(⟪a⟫ ⟪⟦b⟧⟫)", "unexpected token"},
      {"test", "async fn t() {} ⟪⟦x⟧⟫", "unexpected token"},
      // Types.
      {"join", "x as ⟪⟫⟦⟧", "unexpected end of input, expected a type"},
      {"join", "x as ⟪u8⟫ ⟦⟪⟧u16⟫", "expected `,`"},
      {"join", "x as Vec<⟪u8⟫ ⟦⟪⟧u8⟫>", "expected `,` or `>`"},
      // Statements: a group's contents are read, and end at its closing
      // delimiter.
      {"test", "async fn t() { ⟪let x = ⟦⟫⟧ }", "unexpected end of input, expected an expression"},
      {"test", "async fn t() { ⟪let x = 1 ⟦y⟧⟫ }", "expected `;`"},
      {"test", "async fn t() { ⟪let x = 1; ⟦y⟧⟫ }", "unexpected token"},
      // A group holding an expression is an expression statement.
      {"test", "async fn t() { ⟪f()⟫ ⟦x⟧ }", "expected `;`"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(vxt::fails_with(c.macro, c.input, c.message)) << c.macro << "!(" << c.input << ")";
}

TEST(Fragments, StatementKindsAndRanges) {
  EXPECT_EQ(vxt::parse_whole(vxt::Rule::Block,
                             "⟪let x = 1⟫ ⟪#[a] let y = 2;⟫ ⟪fn f() {}⟫ ⟪f()⟫; ⟪m!()⟫; x")
                .stmt_texts(),
            (Texts{"Let: ⟪let x = 1⟫", "Let: ⟪#[a] let y = 2;⟫", "Item: ⟪fn f() {}⟫",
                   "ExprSemi: ⟪f()⟫;", "ExprSemi: ⟪m!()⟫;", "Expr: x"}));
}

// The test attribute's call takes the last statement's first and last trees:
// a group is one tree, and a trailing empty one is none.
TEST(Fragments, TestAttributeSpansFromTheLastStatement) {
  struct Case {
    const char* item;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"async fn t() { ⟪let x = 1⟫ ⟪let y = 2⟫ }", "⟪let y = 2⟫", "⟪let y = 2⟫"},
      {"async fn t() { ⟪let x = 1⟫; }", "⟪let x = 1⟫", ";"},
      {"async fn t() { g(); f() ⟪⟫ }", "f", "()"},
  };
  for (const Case& k : cases) {
    const vxt::Expansion e = vxt::expand_text("test", k.item);
    EXPECT_EQ(e.spans_of("vexil_test"), Texts{k.first}) << k.item;
    EXPECT_EQ(e.spans_of("block_on"), Texts{k.last}) << k.item;
  }
}

}  // namespace
