/*
 * Checks how the `test` attribute rewrites an `async fn` into a plain `fn` whose body hands an
 * async block to `::vexil_test::__private::block_on`. Two full token dumps pin the output's shape
 * and spans, and smaller tables then cover span choice, the parts of the signature that survive,
 * and failures. Inputs are plain text, so a span is checked either as byte offsets or as the text
 * it covers.
 */
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using Texts = std::vector<std::string>;

// Shared head of both dumps, `#[::core::prelude::v1::test]`. Its tokens come from the template, so
// they carry the call site whatever the function holds.
constexpr const char* kTestAttrDump = R"(Punct # Alone call
Group Bracket call
  Punct : Joint call
  Punct : Alone call
  Ident core call
  Punct : Joint call
  Punct : Alone call
  Ident prelude call
  Punct : Joint call
  Punct : Alone call
  Ident v1 call
  Punct : Joint call
  Punct : Alone call
  Ident test call
)";

// No statement: the call carries the call site; the body keeps its braces.
TEST(Executor, EmptyBodyDump) {
  // Offsets count from the start of the item: `async` took 0..5 and is dropped, so output resumes
  // with `fn` at 6..8. The body's span 13..15 appears twice, on the function's braces and on the
  // async block's.
  EXPECT_EQ(vxt::expand_dump("test", "async fn t() {}"), std::string(kTestAttrDump) + R"(Ident fn 6..8
Ident t 9..10
Group Parenthesis 10..12
Group Brace 13..15
  Punct : Joint call
  Punct : Alone call
  Ident vexil_test call
  Punct : Joint call
  Punct : Alone call
  Ident __private call
  Punct : Joint call
  Punct : Alone call
  Ident block_on call
  Group Parenthesis call
    Ident async call
    Group Brace 13..15
)");
}

// Inner attributes stay ahead of the call and are not repeated in the async
// block; the path takes the last statement's first token, the rest its last.
TEST(Executor, InnerAttributesAndStatementSpansDump) {
  EXPECT_EQ(vxt::expand_dump("test", "async fn t() { #![a] f(); }"),
            std::string(kTestAttrDump) + R"(Ident fn 6..8
Ident t 9..10
Group Parenthesis 10..12
Group Brace 13..27
  Punct # Joint 15..16
  Punct ! Alone 16..17
  Group Bracket 17..20
    Ident a 18..19
  Punct : Joint 21..22
  Punct : Alone 21..22
  Ident vexil_test 21..22
  Punct : Joint 21..22
  Punct : Alone 21..22
  Ident __private 21..22
  Punct : Joint 24..25
  Punct : Alone 24..25
  Ident block_on 24..25
  Group Parenthesis 24..25
    Ident async 24..25
    Group Brace 13..27
      Ident f 21..22
      Group Parenthesis 22..24
      Punct ; Alone 24..25
)");
}

// Comparing with a one-element list also proves that the name occurs once in the output. For
// `async`, that means the function's own keyword is gone and just the block's remains.
TEST(Executor, SpansFromTheLastStatement) {
  struct Case {
    const char* item;
    const char* first;
    const char* last;
  };
  // First and last are token trees, so a closing `{ c }` counts whole, while a tail expression `a`
  // is both. An outer attribute belongs to its statement, which therefore starts at `#`.
  const Case cases[] = {
      {"async fn t() -> u8 { let a = 1; a }", "a", "a"},
      {"async fn t() { g(); f().await; }", "f", ";"},
      {"async fn t() { #[allow(unused)] let x = 1; }", "#", ";"},
      {"async fn t() { if a { b } else { c } }", "if", "{ c }"},
      {"async fn t() { struct S; }", "struct", ";"},
  };
  for (const Case& k : cases) {
    vxt::Expansion e = vxt::expand_text("test", k.item);
    EXPECT_EQ(e.spans_of("vexil_test"), Texts{k.first}) << k.item;
    EXPECT_EQ(e.spans_of("__private"), Texts{k.first}) << k.item;
    EXPECT_EQ(e.spans_of("block_on"), Texts{k.last}) << k.item;
    EXPECT_EQ(e.spans_of("async"), Texts{k.last}) << k.item;
  }
}

TEST(Executor, KeepsEverythingButAsync) {
  // No `;` follows the `block_on` call, so its value is what the function returns.
  EXPECT_TRUE(vxt::expands_to(
      "test", "#[should_panic] #[ignore] pub async fn t() -> Result<(), E> { Ok(()) }",
      "#[::core::prelude::v1::test] #[should_panic] #[ignore] pub fn t() -> Result<(), E> {"
      "  ::vexil_test::__private::block_on(async { Ok(()) })"
      "}"));
  EXPECT_TRUE(vxt::expands_to(
      "test", "async unsafe fn t<T: Send>(x: T) where T: Copy { let y = x; y; }",
      "#[::core::prelude::v1::test] unsafe fn t<T: Send>(x: T) where T: Copy {"
      "  ::vexil_test::__private::block_on(async { let y = x; y; })"
      "}"));
}

TEST(Executor, Errors) {
  struct Case {
    const char* args;
    const char* item;
    const char* message;
  };
  // The ⟦ ⟧ marks show where the error must point. The second row's item is wrong too, yet the
  // arguments are reported, across all their tokens from `a` to `1`: they are checked before the
  // item.
  const Case cases[] = {
      {"⟦foo⟧", "async fn t() {}", "invalid argument"},
      {"⟦a⟧, b = ⟦1⟧", "struct S;", "invalid argument"},
      {"", "⟦fn⟧ t() {}", "Only async functions are supported"},
      {"", "#[a] pub(crate) unsafe ⟦fn⟧ t() { x }", "Only async functions are supported"},
      {"", "⟦struct⟧ S;", "expected `fn`"},
      {"", "async fn t()⟦;⟧", "expected `{`"},
      {"", "async fn t() {} ⟦x⟧", "unexpected token"},
      {"", "async fn t() { a ⟦b⟧ }", "expected `;`"},
  };
  for (const Case& k : cases)
    EXPECT_TRUE(vxt::fails_with("test", k.item, k.message, k.args)) << k.item;
}

}  // namespace
