// The expression, path and type grammar: what each rule reads whole, where
// expressions end, the errors and their spans, and inputs that nest deeply.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"
#include "test_util.h"

namespace vx {
namespace {


// Only the kind of the outermost node is compared, so a row tests precedence by which operator
// ends up at the root. `-a as u8` is a Cast because the minus binds tighter than `as` and becomes
// its operand, while `-a.b` is a Unary because field access binds tighter still.
TEST(SyntaxExpr, KindOfWholeExpression) {
  struct Case {
    std::string_view text;
    ExprKind kind;
  };
  // The operator rows cover operands that take everything to their right and operands that take
  // nothing. `|x| x as u8` stays a Closure because its body swallows the cast. `return != x` is a
  // Binary because `!=` cannot begin a value, so `return` stands alone as the left operand; `break
  // as u8` and `return?` work the same way. `|| -> u8 { 1 }.f()` is a MethodCall because a closure
  // with a return type ends at its block and then becomes the receiver.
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
    const vxt::Parsed o = vxt::parse_whole(Rule::Expr, c.text);
    // The kind is worth reading only from a parse that succeeded, so a failed row ends the test
    // here and the rows after it do not run.
    ASSERT_TRUE(o.ok) << c.text << ": " << o.error.text;
    EXPECT_EQ(o.node.expr, c.kind) << c.text;
  }
}

// Each rule reads a prefix and must leave the rest alone, which is what a caller relies on when it
// looks for a comma, `=>` or an opening brace next. Several texts appear under two rules, so that
// the difference between the rows is the rule itself: `x {}` is a struct literal under Expr but
// stops at `x` under ExprNoStruct.
TEST(SyntaxExpr, WhereAnExpressionEnds) {
  struct Case {
    std::string_view text;
    Rule rule;
    // The text consumed, or `error: ` and the message when the rule refuses the input, as in the
    // row for `a < b > c`.
    std::string_view read;
  };
  // Commas inside parentheses, closure bars or generic arguments belong to the expression, so only
  // a comma outside them ends it: `f(a, b), c` reads `f(a, b)`. In an arm body, `match x {} - 1`
  // stops at the brace, but `{ x }.len() + 1` is read to its end, because once `.` has continued
  // the block the ordinary operators may follow. In a head, parentheses make struct literals legal
  // again, so `(S {}) {}` keeps the first pair of braces and leaves the second.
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
      {"x {}", Rule::ExprNoStruct, "x"},
      {"a == S {}", Rule::ExprNoStruct, "a == S"},
      {"0.. {}", Rule::ExprNoStruct, "0.."},
      {"(S {}) {}", Rule::ExprNoStruct, "(S {})"},
      {"f(S {}) {}", Rule::ExprNoStruct, "f(S {})"},
      {"|x| x {}", Rule::ExprNoStruct, "|x| x"},
      // In a head only `break` leaves the `{` alone; jump values lift the rule.
      {"break {} {}", Rule::ExprNoStruct, "break"},
      {"return {} {}", Rule::ExprNoStruct, "return {}"},
      {"return S {} {}", Rule::ExprNoStruct, "return S {}"},
      {"x {}", Rule::Expr, "x {}"},
      // Types end where no type can go on.
      {"u8 as u16", Rule::Type, "u8"},
      {"Vec<u8>= x", Rule::Type, "Vec<u8>"},
      {"A + B, C", Rule::Type, "A + B"},
      {"A + B", Rule::TypeNoBounds, "A"},
      {"impl Fn() -> u8 + Send, x", Rule::Type, "impl Fn() -> u8 + Send"},
  };
  // Comparing the text and not a token count makes a failure show what was read.
  for (const Case& c : cases) EXPECT_EQ(vxt::parse_prefix(c.rule, c.text).read_text(), c.read) << c.text;
}

// The brackets ⟦ and ⟧ enclose the tokens the error must point at and are not part of the input.
// An empty pair at the end means the input ran out there. When a delimited group runs out instead,
// its closing delimiter is marked: `x[⟦]⟧` reports an unexpected end on the `]`.
TEST(SyntaxExpr, Errors) {
  struct Case {
    std::string_view text;
    Rule rule;
    std::string_view message;
  };
  // An operator of several characters is marked on its first one, as in `a == b ⟦=⟧= c`. The
  // messages also tell lists from single operands: `f(a b)` could go on after a comma, so a comma
  // is asked for, while `x[a b]` holds one expression and can only be closed. Once a condition
  // contains `let`, only `&&` may join it to more, so both `||` and a later `-=` are refused with
  // the message about chaining.
  const Case cases[] = {
      {"⟦⟧", Rule::Expr, "unexpected end of input, expected an expression"},
      {"a +⟦⟧", Rule::Expr, "unexpected end of input, expected an expression"},
      {"f(a,⟦,⟧b)", Rule::Expr, "expected an expression"},
      {"f(a ⟦b⟧)", Rule::Expr, "expected `,`"},
      {"[a ⟦b⟧]", Rule::Expr, "expected `,`"},
      {"(a ⟦b⟧)", Rule::Expr, "unexpected token, expected `)`"},
      {"x[a ⟦b⟧]", Rule::Expr, "unexpected token, expected `]`"},
      {"[a; 3 ⟦4⟧]", Rule::Expr, "unexpected token, expected `]`"},
      {"x[⟦]⟧", Rule::Expr, "unexpected end of input, expected an expression"},
      {"S { ..a⟦,⟧ b }", Rule::Expr, "unexpected token, expected `}`"},
      {"S { a: ⟦}⟧", Rule::Expr, "unexpected end of input, expected an expression"},
      {"S { a ⟦b⟧ }", Rule::Expr, "expected `,`"},
      {"S { ⟦+⟧ }", Rule::Expr, "expected a field name or `..`"},
      {"a.⟦⟧", Rule::Expr, "unexpected end of input, expected a field or method name"},
      {"a.f::<T>⟦⟧", Rule::Expr, "unexpected end of input, expected `(`"},
      {"a.⟦1e3⟧", Rule::Expr, "expected a field or method name"},
      {"a == b ⟦=⟧= c", Rule::Expr, "comparison operators cannot be chained; add parentheses"},
      // Nothing binds to a range from the right.
      {"a..b⟦.⟧.c", Rule::Expr, "unexpected token"},
      {"a..b ⟦=⟧ c", Rule::Expr, "unexpected token"},
      {"..a ⟦=⟧ c", Rule::Expr, "unexpected token"},
      {"if a { } else ⟦x⟧", Rule::Expr, "expected `{` or `if`"},
      {"if a ⟦b⟧", Rule::Expr, "expected `{`"},
      {"match x { a ⟦b⟧ }", Rule::Expr, "expected `=>`"},
      {"match x { a => 1 ⟦b⟧ => 2 }", Rule::Expr, "expected `,`"},
      {"match x { a => m!{} ⟦b⟧ => 2 }", Rule::Expr, "expected `,`"},
      {"for x ⟦y⟧ {}", Rule::Expr, "expected `in`"},
      {"|a ⟦b⟧| a", Rule::Expr, "expected `,` or `|`"},
      {"|a⟦⟧", Rule::Expr, "unexpected end of input, expected `,` or `|`"},
      {"|| -> u8 ⟦1⟧", Rule::Expr, "expected `{`"},
      {"move ⟦x⟧", Rule::Expr, "expected `|`"},
      {"async ⟦x⟧", Rule::Expr, "expected `{` or `|`"},
      {"'a: ⟦x⟧", Rule::Expr, "expected one of: `loop`, `while`, `for`, `{`"},
      {"⟦let⟧ x = y", Rule::Expr, "`let` is only allowed in `if` and `while` conditions"},
      {"if let x = a ⟦|⟧| b {}", Rule::Expr, "a `let` condition can only be chained with `&&`"},
      {"if let x = a && b ⟦-⟧= 1 {}", Rule::Expr, "a `let` condition can only be chained with `&&`"},
      {"|| x as u8⟦.⟧f", Rule::Expr, "unexpected token"},
      {"while a || ⟦let⟧ x = b {}", Rule::Expr, "`let` is only allowed in `if` and `while` conditions"},
      {"if let Some(x) ⟦=⟧= y {}", Rule::Expr, "expected `=`"},
      {"⟦fn⟧", Rule::Expr, "expected an expression"},
      {"a::⟦⟧", Rule::Expr, "unexpected end of input, expected an identifier"},
      {"a::<b⟦⟧", Rule::Expr, "unexpected end of input, expected `,` or `>`"},
      {"<T as Tr>⟦⟧", Rule::Expr, "expected `::`"},
      {"<T ⟦Tr⟧>::f", Rule::Expr, "expected `>`"},
      {"x as⟦⟧", Rule::Expr, "unexpected end of input, expected a type"},
      // A cast type takes `<` as its generic arguments, as the compiler does.
      {"x as u8 < y⟦⟧", Rule::Expr, "unexpected end of input, expected `,` or `>`"},
      {"*⟦u8⟧", Rule::Type, "expected `const` or `mut`"},
      {"(A ⟦B⟧)", Rule::Type, "unexpected token, expected `)`"},
      {"[u8; 3 ⟦4⟧]", Rule::Type, "unexpected token, expected `]`"},
      {"fn(u8 ⟦u8⟧)", Rule::Type, "expected `,`"},
      {"impl ⟦+⟧", Rule::Type, "expected a trait bound"},
      {"x as &dyn A ⟦+⟧ B", Rule::Expr, "ambiguous `+` in a type; add parentheses"},
      {"Vec<u8 ⟦u8⟧>", Rule::Type, "expected `,` or `>`"},
      {"⟦{⟧}", Rule::Type, "expected a type"},
  };
  // A failed row does not stop the loop, so one run reports all rows whose message or span has
  // changed.
  for (const Case& c : cases) EXPECT_TRUE(vxt::parse_fails(c.rule, c.text, c.message)) << c.text;
}

// The same word can be a plain identifier in one edition and a keyword in a later one. `async + 1`
// is refused in 2018, although 2015 reads `async` as an operand in the first row, and `gen`
// changes between 2021 and 2024.
TEST(SyntaxExpr, Editions) {
  struct Case {
    std::string_view text;
    Rule rule;
    Edition edition;
    bool ok;
  };
  // `Box<Trait + Send>` is accepted because 2015 lets a trait object be written without `dyn`. In
  // `dyn::Trait` the word is followed by a path that starts with `::`, and the type is still
  // accepted.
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
  // Only acceptance is compared, so a refused row does not fix which error is given.
  for (const Case& c : cases)
    EXPECT_EQ(vxt::parse_whole(c.rule, c.text, c.edition).ok, c.ok) << c.text;
}

// What a proc macro parses: tokens of any edition, so 2015's identifiers
// stand wherever the later keyword reading cannot apply.
TEST(SyntaxExpr, EditionUnknown) {
  struct Case {
    std::string_view text;
    Rule rule;
    ExprKind kind;
    // Defaults to true, so only the refused rows at the end of the table spell it out.
    bool ok = true;
  };
  // The token after the word decides its reading. `try` is a macro name before `!`, a path segment
  // before `::`, an operand before `+`, and opens a try block before `{`. In the same way `async`
  // alone is a path, but before a brace, `move` or a closure bar it is the keyword. After a dot
  // `dyn` is a field or method name, while `await` keeps its keyword meaning unless a `!` follows
  // it at the start of an expression.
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
    const vxt::Parsed o = vxt::parse_whole(c.rule, c.text, Edition::Unknown);
    EXPECT_EQ(o.ok, c.ok) << c.text << ": " << o.error.text;
    // The kind is checked only for accepted expressions. In the Type rows and the refused rows,
    // `kind` is there just to fill the field.
    if (c.ok && c.rule == Rule::Expr) {
      EXPECT_EQ(o.node.expr, c.kind) << c.text;
    }
  }
  // The same words where an edition reserves them, or where it does not.
  EXPECT_FALSE(vxt::parse_whole(Rule::Expr, "try!(x)", Edition::E2018).ok);
  // With a known edition that reserves `dyn`, the word is no longer accepted as a field name,
  // though the table above accepts `x.dyn` for an unknown edition.
  EXPECT_FALSE(vxt::parse_whole(Rule::Expr, "x.dyn", Edition::E2021).ok);
  EXPECT_TRUE(vxt::parse_whole(Rule::Expr, "try {}", Edition::E2021).ok);
  // In 2015 `try` is an ordinary name, so the same two tokens that later editions accept as a try
  // block are a struct literal with no fields.
  EXPECT_EQ(vxt::parse_whole(Rule::Expr, "try {}", Edition::E2015).node.expr, ExprKind::Struct);
}

// What a `macro_rules!` caller hands in for `$e:expr` with `$e` = `a + b`:
// one operand, however weakly its contents bind.
TEST(SyntaxExpr, InvisibleGroupIsOneOperand) {
  // The marks ⟪ and ⟫ stand for the delimiters of an invisible group. Here the group is the left
  // operand of `*`, and `.d()` applies to `c` alone, so the root is the multiplication.
  const vxt::Parsed whole = vxt::parse_whole(Rule::Expr, "⟪a + b⟫ * c . d ()");
  ASSERT_TRUE(whole.ok) << whole.error.text;
  EXPECT_EQ(whole.node.expr, ExprKind::Binary);
  // Alone, the group must come back as a Group node and not as the Binary inside it, so a caller
  // can still see that the contents were handed in as one piece.
  const vxt::Parsed group = vxt::parse_whole(Rule::Expr, "⟪a + b⟫");
  ASSERT_TRUE(group.ok) << group.error.text;
  EXPECT_EQ(group.node.expr, ExprKind::Group);
  // The node must extend to the end of the token buffer, so nothing that closes the group is left
  // outside its range.
  EXPECT_EQ(group.node.range.end, group.src.toks.size());
}

// A recursive parser uses stack for each level, so input this deep would overflow it unless the
// depth is limited. The test asks for an ordinary error in place of a crash.
TEST(SyntaxExpr, DeepNestingIsAnErrorNotACrash) {
  const int n = 100000;
  struct Case {
    // An owned string, because these texts are built while the test runs; a view would dangle once
    // the temporary was gone.
    std::string text;
    Rule rule;
  };
  // Brackets are only one way to nest. A run of `-` or `&`, a chain of `a = ` and a run of
  // closures each put the next expression inside the previous one without any closing token, so
  // the limit has to cover prefix operators, right-hand sides and bodies too. The Type rows do the
  // same for references, generic arguments, parentheses and qualified paths.
  const Case cases[] = {
      {vxt::repeat("(", n) + "a" + vxt::repeat(")", n), Rule::Expr},
      {vxt::repeat("[", n) + vxt::repeat("]", n), Rule::Expr},
      {vxt::repeat("-", n) + "a", Rule::Expr},
      {vxt::repeat("&", n) + "a", Rule::Expr},
      {vxt::repeat("|x| ", n) + "x", Rule::Expr},
      {vxt::repeat("a = ", n) + "b", Rule::Expr},
      {vxt::repeat("f(", n) + vxt::repeat(")", n), Rule::Expr},
      {vxt::repeat("x[", n) + "0" + vxt::repeat("]", n), Rule::Expr},
      {vxt::repeat("{", n) + vxt::repeat("}", n), Rule::Expr},
      {vxt::repeat("if a { ", n) + vxt::repeat("}", n), Rule::Expr},
      {vxt::repeat("match a { _ => ", n) + vxt::repeat("}", n), Rule::Expr},
      {vxt::repeat("|| { ", n) + vxt::repeat("}", n), Rule::Expr},
      {vxt::repeat("&", n) + "u8", Rule::Type},
      {vxt::repeat("Vec<", n) + "u8" + vxt::repeat(">", n), Rule::Type},
      {vxt::repeat("(", n) + "u8" + vxt::repeat(")", n), Rule::Type},
      {vxt::repeat("<", n) + "T" + vxt::repeat(">::A", n), Rule::Type},
  };
  for (const Case& c : cases) {
    const vxt::Parsed o = vxt::parse_whole(c.rule, c.text);
    // The inputs run to hundreds of thousands of characters, so failure messages show only the
    // first 20, enough to tell the rows apart.
    EXPECT_FALSE(o.ok) << c.text.substr(0, 20);
    // Being refused is not enough: the message must name the depth, which rules out an input that
    // fails for some other reason. A search is used, so other words may surround the phrase.
    EXPECT_NE(o.error.text.find("nests too deeply"), std::string::npos)
        << c.text.substr(0, 20) << ": " << o.error.text;
  }
}

// The counterpart of the nesting test, with the same 100000 repeats but the opposite result.
// Operators that group to the left, casts, postfix calls and `else if` add length without adding
// depth, so they must not count towards the nesting limit. Reading them by recursion would either
// hit that limit or use up the stack.
TEST(SyntaxExpr, LongChainsAreLoops) {
  const int n = 100000;
  // The last row is the easiest to break: each `else if` looks like an `if` inside the previous
  // `else`, yet the whole ladder has to be accepted.
  const std::string cases[] = {
      std::string("a") + vxt::repeat(" + a", n),
      std::string("a") + vxt::repeat(" || a", n),
      std::string("a") + vxt::repeat(" as u8", n),
      std::string("a") + vxt::repeat(".f()?", n),
      std::string("if a {}") + vxt::repeat(" else if a {}", n) + " else {}",
  };
  for (const std::string& text : cases) {
    const vxt::Parsed o = vxt::parse_whole(Rule::Expr, text);
    // Success is all that is checked here; the shape of the resulting tree is not compared.
    EXPECT_TRUE(o.ok) << text.substr(0, 20) << ": " << o.error.text;
  }
}

}  // namespace
}  // namespace vx
