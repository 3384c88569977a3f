/*
 * Checks how a block is split into statements and how items are read, refused and recorded. Most
 * tests walk a table of short texts, parse each by a named rule and compare the statement kinds
 * and text, the error message and its span, or the parts stored for a function. One test asks the
 * lookahead directly whether an item begins, and another runs the grammar examples through both
 * the item and the statement rule to hold them to the same verdict. The tests build their own
 * inputs and share no state, so their order does not matter.
 */
#include <string>
#include <string_view>
#include <vector>

#include "syntax/examples.h"
#include "syntax/syntax.h"
#include "test_util.h"

namespace {

using vx::Parser;
using vxt::Rule;

// Kinds and ranges: a range covers the outer attributes and the `;`.
TEST(SyntaxItem, StatementKindsAndRanges) {
  using V = std::vector<std::string>;
  // The text is the inside of a block, without its braces. Each statement comes back as its kind,
  // a colon and the text its range covers, so one comparison checks both.
  auto stmts_of = [](std::string_view text) {
    return vxt::parse_whole(Rule::Block, text).stmt_texts();
  };
  EXPECT_EQ(stmts_of("let x = 1; x"), (V{"Let: let x = 1;", "Expr: x"}));
  // A lone `;` is a statement of its own, and the last expression, with no `;`, is an Expr and not
  // an ExprSemi.
  EXPECT_EQ(stmts_of("#[a] f(); ; g()"), (V{"ExprSemi: #[a] f();", "Empty: ;", "Expr: g()"}));
  // Block-like expressions end at their closing brace, so three statements come out with no `;`
  // between them.
  EXPECT_EQ(stmts_of("if a {} else {} loop {} x"),
            (V{"Expr: if a {} else {}", "Expr: loop {}", "Expr: x"}));
  // A macro call in braces ends by itself. One in parentheses takes its `;` into its range, and at
  // the end of the block the `;` may be left out.
  EXPECT_EQ(stmts_of("m!{} n!(); o![] "), (V{"Macro: m!{}", "Macro: n!();", "Macro: o![]"}));
  // A method call after the macro turns the statement into an expression, even after braces that
  // would otherwise have ended it.
  EXPECT_EQ(stmts_of("m!{}.f(); v![1].len()"), (V{"ExprSemi: m!{}.f();", "Expr: v![1].len()"}));
  EXPECT_EQ(stmts_of("struct S; fn f() {} #[x] const C: u8 = 1;"),
            (V{"Item: struct S;", "Item: fn f() {}", "Item: #[x] const C: u8 = 1;"}));
  EXPECT_EQ(stmts_of("const { 1 }; unsafe { f() } async { 1 }.await"),
            (V{"ExprSemi: const { 1 };", "Expr: unsafe { f() }", "Expr: async { 1 }.await"}));
  // `if !(a)` and `return !(b)` have the shape of a macro call, a word followed by `!` and a
  // group, but a keyword must not be taken for a macro name.
  EXPECT_EQ(stmts_of("if !(a) {} return !(b);"), (V{"Expr: if !(a) {}", "ExprSemi: return !(b);"}));
  // The `else` block belongs to the `let`, so the `return` inside it is not a separate statement
  // of the outer block.
  EXPECT_EQ(stmts_of("let Some(x) = o else { return }; x"),
            (V{"Let: let Some(x) = o else { return };", "Expr: x"}));
}

TEST(SyntaxItem, CanBeginItem) {
  struct Case {
    const char* text;
    bool item;
  };
  // The first word is often not enough. `const`, `unsafe` and `async` begin an item before a name
  // or `fn` but an expression before a brace, and `static || 1` is a closure. `union` is an item
  // only when a name follows, so `union.x` is not. Attributes do not settle it either: `#[a] x` is
  // still an expression.
  const Case cases[] = {
      {"fn f() {}", true},        {"#[a] #[b] fn f() {}", true}, {"pub struct S;", true},
      {"const X: u8 = 1;", true}, {"const _: () = ();", true},   {"const fn f() {}", true},
      {"const { 1 }", false},     {"unsafe fn f() {}", true},    {"unsafe impl S {}", true},
      {"unsafe { f() }", false},  {"async fn f() {}", true},     {"async unsafe fn f() {}", true},
      {"async { 1 }", false},     {"async move { 1 }", false},   {"union U { a: u8 }", true},
      {"union.x", false},         {"static X: u8 = 1;", true},   {"static mut X: u8 = 1;", true},
      {"static || 1", false},     {"auto trait T {}", true},     {"safe fn f();", true},
      {"extern crate a;", true},  {"macro_rules! m {}", true},   {"m!()", false},
      {"#[a] x", false},          {"x", false},                  {"impl S {}", true},
  };
  for (const Case& k : cases) {
    vxt::Lexed l = vxt::lex_or_fail(k.text);
    Parser p(l.toks);
    EXPECT_EQ(vx::can_begin_item(p, vx::top_cursor(p)), k.item) << k.text;
  }
}

// The blocks are written with their braces and parsed as expressions, so an error can point at the
// closing brace, as it does for `let x = 1` without its `;`.
TEST(SyntaxItem, StatementErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // `async {}` and `m!()` need a `;` before the next statement, unlike `unsafe {}` and `m!{}`,
  // which end at their brace.
  const Case cases[] = {
      {"{ a ⟦b⟧ }", "expected `;`"},
      {"{ let x = 1 ⟦}⟧", "expected `;`"},
      {"{ async {} ⟦x⟧ }", "expected `;`"},
      {"{ m!() ⟦x⟧ }", "expected `;`"},
      {"{ x; ⟦#⟧![a] }", "an inner attribute is not permitted in this context"},
      {"{ let x = if a { b } else { c } ⟦else⟧ { return }; }", "right curly brace `}` before `else` in a `let...else` statement not allowed"},
      {"{ let ⟦=⟧ 1; }", "expected a pattern"},
      {"{ named⟦!⟧ m (x); }", "expected `;`"},
  };
  for (const Case& k : cases) EXPECT_TRUE(vxt::parse_fails(Rule::Expr, k.text, k.message)) << k.text;
}

TEST(SyntaxItem, ItemErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An item cut short at the top level is reported at the end of the input, but inside braces at
  // the closing one, as in `struct S { a ⟦}⟧`. The last row is a complete function, so the error
  // falls on the token left over after it.
  const Case cases[] = {
      {"pub ⟦5⟧", "expected an item"},
      {"struct S⟦⟧", "unexpected end of input, expected one of: `(`, `{`, `;`"},
      {"struct S { a ⟦}⟧", "expected `:`"},
      {"enum E { A ⟦B⟧ }", "expected `,`"},
      {"fn f⟦⟧", "unexpected end of input, expected `(`"},
      {"fn f() -> u8⟦⟧", "unexpected end of input, expected `{` or `;`"},
      {"fn ⟦1⟧() {}", "expected an identifier"},
      {"fn f<T ⟦U⟧>() {}", "expected `,`"},
      {"fn f(x⟦)⟧ {}", "expected `:`"},
      {"mod m⟦⟧", "unexpected end of input, expected `;` or `{`"},
      {"use a::⟦;⟧", "expected an identifier, `*` or `{`"},
      {"impl S { ⟦let⟧ x = 1; }", "expected an item"},
      {"macro_rules! m ()⟦⟧", "expected `;`"},
      // Only `macro_rules!` takes a name before its group.
      {"named! ⟦m⟧ (x);", "expected `(`, `[` or `{`"},
      {"a::b! ⟦m⟧ {}", "expected `(`, `[` or `{`"},
      {"pub(crate) fn f() {} ⟦x⟧", "unexpected token"},
  };
  for (const Case& k : cases) EXPECT_TRUE(vxt::parse_fails(Rule::Item, k.text, k.message)) << k.text;
}

// A block reads an item by the item grammar, so every item example reads the
// same in a block as in a module, and so do these refusals.
TEST(SyntaxItem, ItemsReadAlikeInModulesAndBlocks) {
  // The list holds views and not copies, so the example texts added below must stay alive until
  // the last loop is done.
  std::vector<std::string_view> texts = {
      "named! m (x);", "a::b! m {}", "macro_rules! m ()", "struct S", "a::b!(x) y", "pub fn",
  };
  const vx::ExampleTables files[] = {vx::expr_examples(), vx::path_examples(),
                                     vx::type_examples(), vx::pat_examples(),
                                     vx::stmt_examples(), vx::item_examples()};
  for (const vx::ExampleTables& file : files)
    for (size_t t = 0; t < file.count; ++t)
      for (size_t i = 0; i < file.tables[t].count; ++i) {
        const vx::GrammarExample& ex = file.tables[t].items[i];
        // Examples are chosen by rule and not by the table they come from, which is why all six
        // sets are searched. A function example also counts, since a function is an item.
        if (ex.rule == Rule::Item || ex.rule == Rule::FnItem) texts.push_back(ex.text);
      }
  for (std::string_view text : texts) {
    const vxt::Parsed item = vxt::parse_whole(Rule::Item, text, vx::Edition::Unknown);
    const vxt::Parsed stmt = vxt::parse_whole(Rule::Stmt, text, vx::Edition::Unknown);
    // Only the two verdicts are compared, so a text that both rules refuse passes. Both parses use
    // the same edition, so a difference comes from the rules.
    EXPECT_EQ(item.ok, stmt.ok) << text << "\n  as an item: " << item.read_text()
                                << "\n  as a statement: " << stmt.read_text();
  }
}

TEST(SyntaxItem, FnItemRecordsItsParts) {
  const vxt::Parsed r =
      vxt::parse_whole(Rule::FnItem, "#[a] #[b] pub async fn t() -> u8 { #![c] let x = 1; x }");
  ASSERT_TRUE(r.ok) << r.error.text;
  const vx::FnItem& fn = r.node.fn;
  const vx::TokenBuf& toks = r.src.toks;
  EXPECT_EQ(fn.range.begin, 0u);
  // The function's range starts at its first attribute and runs through the closing brace of its
  // body.
  EXPECT_EQ(fn.range.end, toks.size());
  EXPECT_EQ(r.src.text_over(fn.outer_attrs), "#[a] #[b]");
  EXPECT_EQ(toks.str(fn.async_tok), "async");
  EXPECT_EQ(toks.str(fn.fn_tok), "fn");
  EXPECT_EQ(toks[fn.body].delim, vx::Delim::Brace);
  EXPECT_EQ(r.src.text_over(fn.inner_attrs), "#![c]");
  // The inner attribute is recorded apart and is not counted as a statement, so only the `let` and
  // the final `x` remain. The count is asserted first because the next line indexes the second
  // one.
  ASSERT_EQ(fn.stmts.size(), 2u);
  EXPECT_EQ(r.src.text_over(fn.stmts[1].range), "x");

  const vxt::Parsed plain = vxt::parse_whole(Rule::FnItem, "const unsafe extern \"C\" fn f() {}");
  ASSERT_TRUE(plain.ok) << plain.error.text;
  // A missing `async` is marked by kNoToken, and the qualifiers that are present, `const`,
  // `unsafe` and `extern`, must not fill that field.
  EXPECT_EQ(plain.node.fn.async_tok, vx::kNoToken);
  EXPECT_TRUE(plain.node.fn.outer_attrs.empty());
  EXPECT_TRUE(plain.node.fn.stmts.empty());
}

TEST(SyntaxItem, DeepNestingIsAnErrorNotACrash) {
  struct Case {
    Rule rule;
    const char* head;
    const char* open;
    const char* middle;
    const char* close;
    const char* tail;
  };
  // The input is the head, 2000 openings, the middle, 2000 closings and the tail. Head and tail
  // appear once, so the third row is a single `use` whose braces nest 2000 deep.
  const Case cases[] = {
      {Rule::Item, "", "mod a { ", "x!();", "}", ""},
      {Rule::Expr, "", "{ ", "x", "}", ""},
      {Rule::Item, "use ", "a::{", "x", "}", ";"},
      {Rule::Item, "", "fn f() { ", "x", "}", ""},
  };
  for (const Case& k : cases) {
    std::string text = k.head;
    for (int i = 0; i < 2000; ++i) text += k.open;
    text += k.middle;
    for (int i = 0; i < 2000; ++i) text += k.close;
    text += k.tail;
    // On failure read_text carries the error message, so a text that parsed, or failed for another
    // reason, fails this check too.
    EXPECT_NE(vxt::parse_whole(k.rule, text).read_text().find("nests too deeply"),
              std::string::npos)
        << k.open;
  }
}

}  // namespace
