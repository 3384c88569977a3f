#include <string>
#include <string_view>
#include <vector>

#include "syntax/examples.h"
#include "syntax/syntax.h"
#include "test_util.h"

namespace {

using vx::Cursor;
using vx::GrammarRule;
using vx::Parser;
using vx::Range;

bool read_rule(Parser& p, Cursor& c, void* record) {
  switch (*static_cast<GrammarRule*>(record)) {
    case GrammarRule::Stmt: return vx::parse_stmt(p, c, nullptr);
    case GrammarRule::Item: return vx::parse_item(p, c, nullptr);
    case GrammarRule::FnItem: {
      vx::FnItem fn;
      return vx::parse_fn_item(p, c, &fn);
    }
    case GrammarRule::File: return vx::parse_file(p, c);
    case GrammarRule::Expr: {
      vx::Expr e;
      return vx::parse_expr(p, c, &e);
    }
    default: return vx::fail_here(p, c, "rule not read by this test");
  }
}

// "" when `text` reads whole by `rule`, else "message @ span text".
std::string read(GrammarRule rule, std::string_view text) {
  vxt::Expansion e;
  e.input_text = std::string(text);
  vxt::Lexed l = vxt::lex_or_fail(text);
  e.spans = l.spans;
  Parser p(l.toks);
  if (vx::parse_whole_input(p, read_rule, &rule)) return "";
  const vx::ParseError& m = p.error;
  return m.text + " @ " + e.text_of(m.start);
}

// The trees of `r` as text without whitespace; compare with `squash`.
void flat_into(const vx::TokenBuf& buf, Range r, std::string& out) {
  for (uint32_t i = r.begin; i < r.end; i += buf[i].skip) {
    const vx::Token& t = buf[i];
    if (t.kind == vx::TokKind::Group) {
      static constexpr const char* kOpen[] = {"(", "{", "[", ""};
      static constexpr const char* kClose[] = {")", "}", "]", ""};
      out += kOpen[static_cast<int>(t.delim)];
      flat_into(buf, Range{i + 1, i + t.skip}, out);
      out += kClose[static_cast<int>(t.delim)];
    } else if (t.kind == vx::TokKind::Punct) {
      out += t.ch;
    } else {
      out += buf.str(t);
    }
  }
}

std::string source_of(const vx::TokenBuf& buf, Range r) {
  std::string out;
  flat_into(buf, r, out);
  return out;
}

std::string squash(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

std::vector<std::string> squash(std::vector<std::string> texts) {
  for (std::string& t : texts) t = squash(t);
  return texts;
}

const char* kind_name(vx::StmtKind k) {
  switch (k) {
    case vx::StmtKind::Let: return "let";
    case vx::StmtKind::Item: return "item";
    case vx::StmtKind::Expr: return "expr";
    case vx::StmtKind::ExprSemi: return "expr;";
    case vx::StmtKind::Macro: return "macro";
    case vx::StmtKind::Empty: return "empty";
  }
  return "?";
}

bool read_block(Parser& p, Cursor& c, void* record) {
  return vx::parse_block_contents(p, c, nullptr, static_cast<std::vector<vx::Stmt>*>(record));
}

// Each statement of a block's contents as "kind: source".
std::vector<std::string> stmts_of(std::string_view text) {
  vxt::Lexed l = vxt::lex_or_fail(text);
  Parser p(l.toks);
  std::vector<vx::Stmt> stmts;
  if (!vx::parse_whole_input(p, read_block, &stmts))
    return {"error: " + p.error.text};
  std::vector<std::string> out;
  for (const vx::Stmt& s : stmts)
    out.push_back(std::string(kind_name(s.kind)) + ":" + source_of(l.toks, s.range));
  return out;
}

TEST(SyntaxItem, ExamplesReadWhole) {
  vx::ExampleTables all = vx::item_examples();
  for (size_t t = 0; t < all.count; ++t) {
    const vx::ExampleTable& table = all.tables[t];
    for (size_t i = 0; i < table.count; ++i)
      EXPECT_EQ(read(table.items[i].rule, table.items[i].text), "")
          << table.function << ": " << table.items[i].text;
  }
}

// Kinds and ranges: a range covers the outer attributes and the `;`.
TEST(SyntaxItem, StatementKindsAndRanges) {
  using V = std::vector<std::string>;
  EXPECT_EQ(stmts_of("let x = 1; x"), squash(V{"let: let x = 1;", "expr: x"}));
  EXPECT_EQ(stmts_of("#[a] f(); ; g()"), squash(V{"expr;: #[a] f();", "empty: ;", "expr: g()"}));
  EXPECT_EQ(stmts_of("if a {} else {} loop {} x"),
            squash(V{"expr: if a {} else {}", "expr: loop {}", "expr: x"}));
  EXPECT_EQ(stmts_of("m!{} n!(); o![] "), squash(V{"macro: m! {}", "macro: n!();", "macro: o![]"}));
  EXPECT_EQ(stmts_of("m!{}.f(); v![1].len()"), squash(V{"expr;: m! {}.f();", "expr: v![1].len()"}));
  EXPECT_EQ(stmts_of("struct S; fn f() {} #[x] const C: u8 = 1;"),
            squash(V{"item: struct S;", "item: fn f() {}", "item: #[x] const C: u8 = 1;"}));
  EXPECT_EQ(stmts_of("const { 1 }; unsafe { f() } async { 1 }.await"),
            squash(V{"expr;: const { 1 };", "expr: unsafe { f() }", "expr: async { 1 }.await"}));
  EXPECT_EQ(stmts_of("if !(a) {} return !(b);"), squash(V{"expr: if !(a) {}", "expr;: return !(b);"}));
  EXPECT_EQ(stmts_of("let Some(x) = o else { return }; x"),
            squash(V{"let: let Some(x) = o else { return };", "expr: x"}));
}

TEST(SyntaxItem, CanBeginItem) {
  struct Case {
    const char* text;
    bool item;
  };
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

TEST(SyntaxItem, StatementErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a b", "expected `;` @ b"},
      {"let x = 1", "expected `;` @ }"},
      {"async {} x", "expected `;` @ x"},
      {"m!() x", "expected `;` @ x"},
      {"x; #![a]", "an inner attribute is not permitted in this context @ #"},
      {"let x = if a { b } else { c } else { return };",
       "right curly brace `}` before `else` in a `let...else` statement not allowed @ else"},
      {"let = 1;", "expected a pattern @ ="},
  };
  for (const Case& k : cases)
    EXPECT_EQ(read(GrammarRule::Expr, std::string("{ ") + k.text + " }"), k.error) << k.text;
}

TEST(SyntaxItem, ItemErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"pub 5", "expected an item @ 5"},
      {"struct S", "unexpected end of input, expected one of: `(`, `{`, `;` @ <call>"},
      {"struct S { a }", "expected `:` @ }"},
      {"enum E { A B }", "expected `,` @ B"},
      {"fn f", "unexpected end of input, expected `(` @ <call>"},
      {"fn f() -> u8", "unexpected end of input, expected `{` or `;` @ <call>"},
      {"fn 1() {}", "expected an identifier @ 1"},
      {"fn f<T U>() {}", "expected `,` @ U"},
      {"fn f(x) {}", "expected `:` @ )"},
      {"mod m", "unexpected end of input, expected `;` or `{` @ <call>"},
      {"use a::;", "expected an identifier, `*` or `{` @ ;"},
      {"impl S { let x = 1; }", "expected an item @ let"},
      {"macro_rules! m ()", "expected `;` @ <call>"},
      {"pub(crate) fn f() {} x", "unexpected token @ x"},
  };
  for (const Case& k : cases) EXPECT_EQ(read(GrammarRule::Item, k.text), k.error) << k.text;
}

bool read_fn(Parser& p, Cursor& c, void* record) {
  return vx::parse_fn_item(p, c, static_cast<vx::FnItem*>(record));
}

TEST(SyntaxItem, FnItemRecordsItsParts) {
  const char* text = "#[a] #[b] pub async fn t() -> u8 { #![c] let x = 1; x }";
  vxt::Lexed l = vxt::lex_or_fail(text);
  Parser p(l.toks);
  vx::FnItem fn;
  ASSERT_TRUE(vx::parse_whole_input(p, read_fn, &fn));
  EXPECT_EQ(fn.range.begin, 0u);
  EXPECT_EQ(fn.range.end, l.toks.size());
  EXPECT_EQ(source_of(l.toks, fn.outer_attrs), "#[a]#[b]");
  EXPECT_EQ(l.toks.str(fn.async_tok), "async");
  EXPECT_EQ(l.toks.str(fn.fn_tok), "fn");
  EXPECT_EQ(l.toks[fn.body].delim, vx::Delim::Brace);
  EXPECT_EQ(source_of(l.toks, fn.inner_attrs), "#![c]");
  ASSERT_EQ(fn.stmts.size(), 2u);
  EXPECT_EQ(source_of(l.toks, fn.stmts[1].range), "x");

  vxt::Lexed plain = vxt::lex_or_fail("const unsafe extern \"C\" fn f() {}");
  Parser q(plain.toks);
  vx::FnItem g;
  ASSERT_TRUE(vx::parse_whole_input(q, read_fn, &g));
  EXPECT_EQ(g.async_tok, vx::kNoToken);
  EXPECT_TRUE(g.outer_attrs.empty());
  EXPECT_TRUE(g.stmts.empty());
}

TEST(SyntaxItem, DeepNestingIsAnErrorNotACrash) {
  struct Case {
    GrammarRule rule;
    const char* head;
    const char* open;
    const char* middle;
    const char* close;
    const char* tail;
  };
  const Case cases[] = {
      {GrammarRule::Item, "", "mod a { ", "x!();", "}", ""},
      {GrammarRule::Expr, "", "{ ", "x", "}", ""},
      {GrammarRule::Item, "use ", "a::{", "x", "}", ";"},
      {GrammarRule::Item, "", "fn f() { ", "x", "}", ""},
  };
  for (const Case& k : cases) {
    std::string text = k.head;
    for (int i = 0; i < 2000; ++i) text += k.open;
    text += k.middle;
    for (int i = 0; i < 2000; ++i) text += k.close;
    text += k.tail;
    EXPECT_NE(read(k.rule, text).find("nests too deeply"), std::string::npos) << k.open;
  }
}

}  // namespace
