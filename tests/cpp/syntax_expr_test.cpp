// The expression, path and type grammar: what each rule reads whole, where
// expressions end, the errors and their spans, and inputs that nest deeply.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/examples.h"
#include "syntax/syntax.h"
#include "text_host.h"

namespace vx {
namespace {

enum class Rule { Expr, ArmBody, NoStruct, Type, TypeNoBounds };

struct Source {
  std::string text;
  TokenBuf buf;
  text::SpanTable spans;
};

bool lex_into(Source& s, std::string_view text) {
  s.text = std::string(text);
  text::LexError err;
  bool ok = text::lex(s.text, 0, 0, s.buf, s.spans, &err);
  EXPECT_TRUE(ok) << "does not lex: " << err.message << " in: " << text;
  return ok;
}

std::string text_of(const Source& s, SpanId span) {
  if (span == kCallSite) return "<call>";
  const text::SpanInfo& i = s.spans.spans[span];
  return s.text.substr(i.start, i.end - i.start);
}

// The source text that a sibling range covers.
std::string text_over(const Source& s, Range r) {
  if (r.empty()) return "";
  uint32_t start = s.spans.spans[s.buf[r.begin].span].start;
  uint32_t end = s.spans.spans[s.buf[s.buf.last_tree(r)].span].end;
  return s.text.substr(start, end - start);
}

struct Record {
  Rule rule;
  Expr expr;
};

bool parse_record(Parser& p, Cursor& c, void* rec) {
  auto& r = *static_cast<Record*>(rec);
  switch (r.rule) {
    case Rule::Expr: return parse_expr(p, c, &r.expr);
    case Rule::ArmBody: return parse_arm_body(p, c, &r.expr);
    case Rule::NoStruct: {
      Restrictions head;
      head.no_struct = true;
      return parse_expr(p, c, &r.expr, head);
    }
    case Rule::Type: return parse_type(p, c, &r.expr.range);
    case Rule::TypeNoBounds: return parse_type_no_bounds(p, c, &r.expr.range);
  }
  return false;
}

struct Outcome {
  bool ok = false;
  ExprKind kind = ExprKind::Path;
  std::string message;  // on failure
  std::string at;       // text of the error's start span
};

Outcome parse_whole(std::string_view text, Rule rule = Rule::Expr,
                    Edition edition = Edition::E2021) {
  Outcome o;
  Source s;
  if (!lex_into(s, text)) return o;
  Parser p(s.buf, edition);
  Record r{rule, {}};
  o.ok = parse_whole_input(p, parse_record, &r);
  o.kind = r.expr.kind;
  if (!o.ok) {
    o.message = p.error.messages.at(0).text;
    o.at = text_of(s, p.error.messages.at(0).start);
  }
  return o;
}

// The text one rule reads from the start of `text`, or "error: ..." on failure.
std::string prefix_read(std::string_view text, Rule rule) {
  Source s;
  if (!lex_into(s, text)) return "";
  Parser p(s.buf);
  Cursor c = top_cursor(p);
  Record r{rule, {}};
  if (!parse_record(p, c, &r)) return "error: " + p.error.messages.at(0).text;
  return text_over(s, Range{0, c.pos});
}

const char* kind_name(ExprKind k) {
  static const char* const kNames[] = {
      "Path",  "Lit",   "Block",  "Unsafe", "Async", "Const",      "TryBlock", "If",
      "Match", "Loop",  "While",  "For",    "Group", "Paren",      "Tuple",    "Array",
      "Struct", "Call", "MethodCall", "Field", "Index", "Unary",   "Ref",      "Binary",
      "Assign", "Range", "Cast",  "Try",    "Await", "Closure",    "Break",    "Continue",
      "Return", "Yield", "Macro", "Let",    "Underscore"};
  return kNames[static_cast<int>(k)];
}

TEST(SyntaxExpr, KindOfWholeExpression) {
  struct Case {
    std::string_view text;
    ExprKind kind;
  };
  const Case cases[] = {
      // Path kinds decide whether select! polls an operand in place.
      {"fut", ExprKind::Path},
      {"a::b::c", ExprKind::Path},
      {"::a::b", ExprKind::Path},
      {"<T as Tr>::f", ExprKind::Path},
      {"<T>::f::<U>", ExprKind::Path},
      {"a::<B, C>::d", ExprKind::Path},
      {"Self", ExprKind::Path},
      {"self", ExprKind::Path},
      {"r#async", ExprKind::Path},
      {"(a)", ExprKind::Paren},
      {"a.b", ExprKind::Field},
      {"self.fut", ExprKind::Field},
      {"&a", ExprKind::Ref},
      {"&mut fut", ExprKind::Ref},
      {"f()", ExprKind::Call},
      {"a!()", ExprKind::Macro},
      // Block-likes.
      {"{}", ExprKind::Block},
      {"'a: {}", ExprKind::Block},
      {"unsafe {}", ExprKind::Unsafe},
      {"async move {}", ExprKind::Async},
      {"const {}", ExprKind::Const},
      {"if a {}", ExprKind::If},
      {"match a {}", ExprKind::Match},
      {"'a: loop {}", ExprKind::Loop},
      {"while a {}", ExprKind::While},
      {"for x in y {}", ExprKind::For},
      // The operator that binds weakest decides the kind.
      {"a + b * c", ExprKind::Binary},
      {"a = b + c", ExprKind::Assign},
      {"a += 1", ExprKind::Assign},
      {"a..b + c", ExprKind::Range},
      {"a + b..", ExprKind::Range},
      {"-a as u8", ExprKind::Cast},
      {"-a.b", ExprKind::Unary},
      {"!a?", ExprKind::Unary},
      {"&a as *const u8", ExprKind::Cast},
      {"a as u8 + 1", ExprKind::Binary},
      {"a = b..c", ExprKind::Assign},
      {"|x| x as u8", ExprKind::Closure},
      {"&..", ExprKind::Ref},
      {"-..=a", ExprKind::Unary},
      {"return != x", ExprKind::Binary},
      {"break as u8", ExprKind::Cast},
      {"return?", ExprKind::Try},
      {"|| -> u8 { 1 }.f()", ExprKind::MethodCall},
      {"*a = 1", ExprKind::Assign},
      {"a || b && c", ExprKind::Binary},
      {"|x| x + 1", ExprKind::Closure},
      {"return a + b", ExprKind::Return},
      {"break 'a", ExprKind::Break},
      {"a?", ExprKind::Try},
      {"a.await", ExprKind::Await},
      {"a.f::<T>()", ExprKind::MethodCall},
      {"a[0]", ExprKind::Index},
      {"a.0.1", ExprKind::Field},
      {"(a, b)", ExprKind::Tuple},
      {"()", ExprKind::Tuple},
      {"[a; 3]", ExprKind::Array},
      {"S { a }", ExprKind::Struct},
      {"_", ExprKind::Underscore},
      {"_ = f()", ExprKind::Assign},
      {"1.5", ExprKind::Lit},
      {"false", ExprKind::Lit},
  };
  for (const Case& c : cases) {
    Outcome o = parse_whole(c.text);
    ASSERT_TRUE(o.ok) << c.text << ": " << o.message << " at " << o.at;
    EXPECT_STREQ(kind_name(o.kind), kind_name(c.kind)) << c.text;
  }
}

TEST(SyntaxExpr, WhereAnExpressionEnds) {
  struct Case {
    std::string_view text;
    Rule rule;
    std::string_view read;
  };
  const Case cases[] = {
      {"a, b", Rule::Expr, "a"},
      {"f(a, b), c", Rule::Expr, "f(a, b)"},
      {"|a, b| a + b, c", Rule::Expr, "|a, b| a + b"},
      {"a::<B, C>::d, e", Rule::Expr, "a::<B, C>::d"},
      {"x => y", Rule::Expr, "x"},
      {"x as u32 <= 9, y", Rule::Expr, "x as u32 <= 9"},
      {"a < b > c", Rule::Expr, "error: comparison operators cannot be chained; add parentheses"},
      // A block-like body ends at its brace; only `.` and `?` continue it.
      {"match x {} - 1", Rule::ArmBody, "match x {}"},
      {"match x {} - 1", Rule::Expr, "match x {} - 1"},
      {"{} (1)", Rule::ArmBody, "{}"},
      {"{} [1]", Rule::ArmBody, "{}"},
      {"if a {} else {} as u8", Rule::ArmBody, "if a {} else {}"},
      {"'a: loop {} * 2", Rule::ArmBody, "'a: loop {}"},
      {"unsafe { x } + 1", Rule::ArmBody, "unsafe { x }"},
      {"{ x }.len() + 1", Rule::ArmBody, "{ x }.len() + 1"},
      {"match x {}? - 1", Rule::ArmBody, "match x {}? - 1"},
      {"async {} + 1", Rule::ArmBody, "async {} + 1"},
      {"m! {} + 1", Rule::ArmBody, "m! {} + 1"},
      {"x = match y {} - 1", Rule::ArmBody, "x = match y {} - 1"},
      {"1..{ 2 } >> 3", Rule::ArmBody, "1..{ 2 }"},
      {"..{ 2 } >> 3", Rule::ArmBody, "..{ 2 }"},
      // No struct literal in a head: the braces are the head's block.
      {"x {}", Rule::NoStruct, "x"},
      {"a == S {}", Rule::NoStruct, "a == S"},
      {"0.. {}", Rule::NoStruct, "0.."},
      {"(S {}) {}", Rule::NoStruct, "(S {})"},
      {"f(S {}) {}", Rule::NoStruct, "f(S {})"},
      {"|x| x {}", Rule::NoStruct, "|x| x"},
      // In a head only `break` leaves the `{` alone; jump values lift the rule.
      {"break {} {}", Rule::NoStruct, "break"},
      {"return {} {}", Rule::NoStruct, "return {}"},
      {"return S {} {}", Rule::NoStruct, "return S {}"},
      {"x {}", Rule::Expr, "x {}"},
      // Types end where no type can go on.
      {"u8 as u16", Rule::Type, "u8"},
      {"Vec<u8>= x", Rule::Type, "Vec<u8>"},
      {"A + B, C", Rule::Type, "A + B"},
      {"A + B", Rule::TypeNoBounds, "A"},
      {"impl Fn() -> u8 + Send, x", Rule::Type, "impl Fn() -> u8 + Send"},
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_read(c.text, c.rule), c.read) << c.text;
}

TEST(SyntaxExpr, Errors) {
  struct Case {
    std::string_view text;
    Rule rule;
    std::string_view message;
    std::string_view at;
  };
  const Case cases[] = {
      {"", Rule::Expr, "unexpected end of input, expected an expression", "<call>"},
      {"a +", Rule::Expr, "unexpected end of input, expected an expression", "<call>"},
      {"f(a,,b)", Rule::Expr, "expected an expression", ","},
      {"f(a b)", Rule::Expr, "expected `,`", "b"},
      {"[a b]", Rule::Expr, "expected `,`", "b"},
      {"(a b)", Rule::Expr, "unexpected token, expected `)`", "b"},
      {"x[a b]", Rule::Expr, "unexpected token, expected `]`", "b"},
      {"[a; 3 4]", Rule::Expr, "unexpected token, expected `]`", "4"},
      {"x[]", Rule::Expr, "unexpected end of input, expected an expression", "]"},
      {"S { ..a, b }", Rule::Expr, "unexpected token, expected `}`", ","},
      {"S { a: }", Rule::Expr, "unexpected end of input, expected an expression", "}"},
      {"S { a b }", Rule::Expr, "expected `,`", "b"},
      {"S { + }", Rule::Expr, "expected a field name or `..`", "+"},
      {"a.", Rule::Expr, "unexpected end of input, expected a field or method name", "<call>"},
      {"a.f::<T>", Rule::Expr, "unexpected end of input, expected `(`", "<call>"},
      {"a.1e3", Rule::Expr, "expected a field or method name", "1e3"},
      {"a == b == c", Rule::Expr, "comparison operators cannot be chained; add parentheses", "="},
      // Nothing binds to a range from the right.
      {"a..b..c", Rule::Expr, "unexpected token", "."},
      {"a..b = c", Rule::Expr, "unexpected token", "="},
      {"..a = c", Rule::Expr, "unexpected token", "="},
      {"if a { } else x", Rule::Expr, "expected `{` or `if`", "x"},
      {"if a b", Rule::Expr, "expected `{`", "b"},
      {"match x { a b }", Rule::Expr, "expected `=>`", "b"},
      {"match x { a => 1 b => 2 }", Rule::Expr, "expected `,`", "b"},
      {"match x { a => m!{} b => 2 }", Rule::Expr, "expected `,`", "b"},
      {"for x y {}", Rule::Expr, "expected `in`", "y"},
      {"|a b| a", Rule::Expr, "expected `,` or `|`", "b"},
      {"|a", Rule::Expr, "unexpected end of input, expected `,` or `|`", "<call>"},
      {"|| -> u8 1", Rule::Expr, "expected `{`", "1"},
      {"move x", Rule::Expr, "expected `|`", "x"},
      {"async x", Rule::Expr, "expected `{` or `|`", "x"},
      {"'a: x", Rule::Expr, "expected one of: `loop`, `while`, `for`, `{`", "x"},
      {"let x = y", Rule::Expr, "`let` is only allowed in `if` and `while` conditions", "let"},
      {"if let x = a || b {}", Rule::Expr, "a `let` condition can only be chained with `&&`", "|"},
      {"if let x = a && b -= 1 {}", Rule::Expr, "a `let` condition can only be chained with `&&`",
       "-"},
      {"|| x as u8.f", Rule::Expr, "unexpected token", "."},
      {"while a || let x = b {}", Rule::Expr, "`let` is only allowed in `if` and `while` conditions",
       "let"},
      {"fn", Rule::Expr, "expected an expression", "fn"},
      {"a::", Rule::Expr, "unexpected end of input, expected an identifier", "<call>"},
      {"a::<b", Rule::Expr, "unexpected end of input, expected `,` or `>`", "<call>"},
      {"<T as Tr>", Rule::Expr, "expected `::`", "<call>"},
      {"<T Tr>::f", Rule::Expr, "expected `>`", "Tr"},
      {"x as", Rule::Expr, "unexpected end of input, expected a type", "<call>"},
      // A cast type takes `<` as its generic arguments, as the compiler does.
      {"x as u8 < y", Rule::Expr, "unexpected end of input, expected `,` or `>`", "<call>"},
      {"*u8", Rule::Type, "expected `const` or `mut`", "u8"},
      {"(A B)", Rule::Type, "unexpected token, expected `)`", "B"},
      {"[u8; 3 4]", Rule::Type, "unexpected token, expected `]`", "4"},
      {"fn(u8 u8)", Rule::Type, "expected `,`", "u8"},
      {"impl +", Rule::Type, "expected a trait bound", "+"},
      {"x as &dyn A + B", Rule::Expr, "ambiguous `+` in a type; add parentheses", "+"},
      {"Vec<u8 u8>", Rule::Type, "expected `,` or `>`", "u8"},
      {"{}", Rule::Type, "expected a type", "{"},
  };
  for (const Case& c : cases) {
    Outcome o = parse_whole(c.text, c.rule);
    EXPECT_FALSE(o.ok) << c.text;
    EXPECT_EQ(o.message, c.message) << c.text;
    EXPECT_EQ(o.at, c.at) << c.text;
  }
}

TEST(SyntaxExpr, ExampleTablesParseWhole) {
  for (ExampleTables tables : {expr_examples(), type_examples()}) {
    ASSERT_GT(tables.count, 0u);
    for (size_t t = 0; t < tables.count; ++t) {
      const ExampleTable& table = tables.tables[t];
      for (size_t i = 0; i < table.count; ++i) {
        const GrammarExample& ex = table.items[i];
        Rule rule = ex.rule == GrammarRule::Type      ? Rule::Type
                    : ex.rule == GrammarRule::ArmBody ? Rule::ArmBody
                                                      : Rule::Expr;
        ASSERT_TRUE(ex.rule == GrammarRule::Expr || ex.rule == GrammarRule::ArmBody ||
                    ex.rule == GrammarRule::Type)
            << table.function;
        Outcome o = parse_whole(ex.text, rule, Edition::Unknown);
        EXPECT_TRUE(o.ok) << table.function << ": " << ex.text << ": " << o.message << " at "
                          << o.at;
      }
    }
  }
}

TEST(SyntaxExpr, Editions) {
  struct Case {
    std::string_view text;
    Rule rule;
    Edition edition;
    bool ok;
  };
  const Case cases[] = {
      // 2015 words that later editions reserve.
      {"async + await + dyn + try", Rule::Expr, Edition::E2015, true},
      {"x.await", Rule::Expr, Edition::E2015, true},
      {"async + 1", Rule::Expr, Edition::E2018, false},
      {"dyn::x", Rule::Expr, Edition::E2018, false},
      // `dyn` before a bound is a trait object in every edition.
      {"Box<dyn Trait>", Rule::Type, Edition::E2015, true},
      {"dyn::Trait", Rule::Type, Edition::E2015, true},
      {"Box<Trait + Send>", Rule::Type, Edition::E2015, true},
      {"gen", Rule::Expr, Edition::E2021, true},
      {"gen", Rule::Expr, Edition::E2024, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_whole(c.text, c.rule, c.edition).ok, c.ok) << c.text;
}

// What a proc macro parses: tokens of any edition, so 2015's identifiers
// stand wherever the later keyword reading cannot apply.
TEST(SyntaxExpr, EditionUnknown) {
  struct Case {
    std::string_view text;
    Rule rule;
    ExprKind kind;
    bool ok = true;
  };
  const Case cases[] = {
      {"try!(x)", Rule::Expr, ExprKind::Macro},
      {"try::replacement()", Rule::Expr, ExprKind::Call},
      {"try + r#try", Rule::Expr, ExprKind::Binary},
      {"try { x? }", Rule::Expr, ExprKind::TryBlock},
      {"x.dyn", Rule::Expr, ExprKind::Field},
      {"x.dyn()", Rule::Expr, ExprKind::MethodCall},
      {"dyn::f(dyn)", Rule::Expr, ExprKind::Call},
      {"S { dyn, try: 1 }", Rule::Expr, ExprKind::Struct},
      {"<dyn Tr>::f", Rule::Expr, ExprKind::Path},
      {"x as &dyn Tr", Rule::Expr, ExprKind::Cast},
      {"async", Rule::Expr, ExprKind::Path},
      {"async {}", Rule::Expr, ExprKind::Async},
      {"async move {}", Rule::Expr, ExprKind::Async},
      {"async |x| x", Rule::Expr, ExprKind::Closure},
      {"async || x", Rule::Expr, ExprKind::Closure},
      {"x.await", Rule::Expr, ExprKind::Await},
      {"await!(x)", Rule::Expr, ExprKind::Macro},
      {"gen", Rule::Expr, ExprKind::Path},
      {"Box<dyn Tr + Send>", Rule::Type, ExprKind::Path},
      {"Vec<dyn>", Rule::Type, ExprKind::Path},
      {"dyn::Tr", Rule::Type, ExprKind::Path},
      // Keywords of every edition stay keywords.
      {"match", Rule::Expr, ExprKind::Path, false},
      {"x.fn", Rule::Expr, ExprKind::Path, false},
  };
  for (const Case& c : cases) {
    Outcome o = parse_whole(c.text, c.rule, Edition::Unknown);
    EXPECT_EQ(o.ok, c.ok) << c.text << ": " << o.message << " at " << o.at;
    if (c.ok && c.rule == Rule::Expr) {
      EXPECT_STREQ(kind_name(o.kind), kind_name(c.kind)) << c.text;
    }
  }
  // The same words where an edition reserves them, or where it does not.
  EXPECT_FALSE(parse_whole("try!(x)", Rule::Expr, Edition::E2018).ok);
  EXPECT_FALSE(parse_whole("x.dyn", Rule::Expr, Edition::E2021).ok);
  EXPECT_TRUE(parse_whole("try {}", Rule::Expr, Edition::E2021).ok);
  EXPECT_EQ(parse_whole("try {}", Rule::Expr, Edition::E2015).kind, ExprKind::Struct);
}

TEST(SyntaxExpr, InvisibleGroupIsOneOperand) {
  // What a `macro_rules!` caller hands in for `$e:expr` with `$e` = `a + b`.
  TokenBuf buf;
  Builder b(buf);
  b.open(Delim::None);
  tpl(b, "a + b");
  b.close();
  tpl(b, "* c . d ()");
  Parser p(buf);
  Cursor c = top_cursor(p);
  Expr e;
  ASSERT_TRUE(parse_expr(p, c, &e));
  EXPECT_TRUE(at_end(c));
  EXPECT_EQ(e.kind, ExprKind::Binary);

  Parser q(buf);
  Cursor d = cursor_over(q, Range{0, buf[0].skip}, Scope{});
  ASSERT_TRUE(parse_expr(q, d, &e));
  EXPECT_EQ(e.kind, ExprKind::Group);
  EXPECT_EQ(e.range.end, buf[0].skip);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SyntaxExpr, DeepNestingIsAnErrorNotACrash) {
  const int n = 100000;
  struct Case {
    std::string text;
    Rule rule;
  };
  const Case cases[] = {
      {repeat("(", n) + "a" + repeat(")", n), Rule::Expr},
      {repeat("[", n) + repeat("]", n), Rule::Expr},
      {repeat("-", n) + "a", Rule::Expr},
      {repeat("&", n) + "a", Rule::Expr},
      {repeat("|x| ", n) + "x", Rule::Expr},
      {repeat("a = ", n) + "b", Rule::Expr},
      {repeat("f(", n) + repeat(")", n), Rule::Expr},
      {repeat("x[", n) + "0" + repeat("]", n), Rule::Expr},
      {repeat("{", n) + repeat("}", n), Rule::Expr},
      {repeat("if a { ", n) + repeat("}", n), Rule::Expr},
      {repeat("match a { _ => ", n) + repeat("}", n), Rule::Expr},
      {repeat("|| { ", n) + repeat("}", n), Rule::Expr},
      {repeat("&", n) + "u8", Rule::Type},
      {repeat("Vec<", n) + "u8" + repeat(">", n), Rule::Type},
      {repeat("(", n) + "u8" + repeat(")", n), Rule::Type},
      {repeat("<", n) + "T" + repeat(">::A", n), Rule::Type},
  };
  for (const Case& c : cases) {
    Outcome o = parse_whole(c.text, c.rule);
    EXPECT_FALSE(o.ok) << c.text.substr(0, 20);
    EXPECT_NE(o.message.find("nests too deeply"), std::string::npos)
        << c.text.substr(0, 20) << ": " << o.message;
  }
}

TEST(SyntaxExpr, LongChainsAreLoops) {
  const int n = 100000;
  const std::string cases[] = {
      std::string("a") + repeat(" + a", n),
      std::string("a") + repeat(" || a", n),
      std::string("a") + repeat(" as u8", n),
      std::string("a") + repeat(".f()?", n),
      std::string("if a {}") + repeat(" else if a {}", n) + " else {}",
  };
  for (const std::string& text : cases) {
    Outcome o = parse_whole(text);
    EXPECT_TRUE(o.ok) << text.substr(0, 20) << ": " << o.message;
  }
}

}  // namespace
}  // namespace vx
