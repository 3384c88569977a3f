/*
 * Pins down what `select!` and `select_biased!` expand to, and the parser that reads their arms.
 * Expected output is written as ordinary Rust, then lexed and printed by the same code as the real
 * output, so its layout does not matter. Separate helpers use token origins to check that spliced
 * input keeps its spans and generated tokens carry the call site. The parser tests fill a record
 * directly and describe it as text, while the grammar errors run through the whole macro, with
 * marks in the source showing where the error must land.
 */
#include <string>
#include <string_view>
#include <vector>

#include "select/select.h"
#include "test_util.h"

namespace vx {
namespace {

using vxt::expand_text;
using vxt::Expansion;

std::string shape(const TokenBuf& b, Range r) { return text::print_tokens(b, r); }
std::string shape(const TokenBuf& b) { return vxt::tokens_of(b); }
// Expected Rust has to pass through here before it is searched for in an expansion; raw text would
// fail on spacing alone.
std::string shape_of(std::string_view rust) { return vxt::tokens_of(rust); }

// `random` picks the macro: `select` shuffles its pollers before the loop, `select_biased` leaves
// them in arm order.
std::string expand_shape(std::string_view src, bool random) {
  return shape(expand_text(random ? "select" : "select_biased", src).out);
}

// Generated tokens carry the call site; spliced ones the span of the input
// token they copy.
void expect_spans_kept(const Expansion& e) {
  for (uint32_t i = 0; i < e.out.size(); ++i) {
    const Token& t = e.out[i];
    // A missing origin is what tells a generated token from a spliced one; there is no other mark.
    if (t.origin == kNoOrigin) {
      EXPECT_EQ(t.span, kCallSite) << "generated token " << i;
    } else {
      // Guards the lookup in the next line. A fatal assertion is possible here because the helper
      // returns void.
      ASSERT_LT(t.origin, e.input.size());
      EXPECT_EQ(t.span, e.input[t.origin].span) << "spliced token " << i;
    }
  }
}

// The trees spliced from the input, in output order, with their spans.
std::string spliced(const Expansion& e) {
  TokenBuf only;
  Builder b(only);
  for (uint32_t i = 0; i < e.out.size();) {
    if (e.out[i].origin == kNoOrigin) {
      // Steps over one token only, not the whole tree, so input spliced inside a generated group
      // is still found.
      ++i;
      continue;
    }
    // Takes a spliced group with all its children in one piece; the skip added below then keeps
    // those children from being listed a second time.
    b.splice(e.out, Range{i, i + e.out[i].skip});
    i += e.out[i].skip;
  }
  // The span table of the expansion makes the printer add positions, as in `fut@4..7`.
  return text::print_tokens(only, Range{0, only.size()}, &e.spans);
}

// This is the literal's source text with its quotes, not its value. The backslash and newline form
// a Rust line continuation, so the compiler drops the newline and the twenty spaces after it; the
// token text must contain them all the same.
constexpr std::string_view kNoCompleteLiteral =
    "\"all futures in select! were completed, \\\n"
    "                    but no `complete =>` handler was provided\"";

// Shared by the test that cuts this statement out of a fair expansion and the one that builds the
// forms without normal arms.
const char* const kShuffle = "__vexil_crate::async_await::shuffle(&mut __select_arr);";

TEST(SelectExpand, FullTemplateOfTwoArmsWithCompleteAndDefault) {
  // One arm of each sort: `fut` is a path and gets polled where it stands, while `g()` must first
  // be stored in `_1`. The comma after `{ b }` may be left out because the body is a block.
  const char* const input = "a = fut => a, b = g() => { b } complete => 0, default => 1";
  // An arm's closure yields None when its future has terminated and Some with the poll result
  // otherwise. The first Ready leaves `__poll_fn` at once, so later pollers are not run; if no arm
  // could be polled, the outcome is Complete. The `&mut dyn FnMut` bindings are needed because
  // closures have distinct types and an array takes only one. Because of the `default` arm the
  // function is called once with a no-op waker instead of being awaited, and the outer match sends
  // Pending to the `_` arm.
  const char* const expected = R"({
    enum __PrivResult < _0 , _1 , > { _0(_0), _1(_1), Complete }
    let mut __select_result = {
      __vexil_crate::async_await::assert_fused_future(&fut);
      __vexil_crate::async_await::assert_unpin(&fut);
      let mut _1 = g();
      let mut __poll_fn = |__cx: &mut __vexil_crate::task::Context< '_> | {
        let mut __any_polled = false;
        let mut _0 = |__cx: &mut __vexil_crate::task::Context< '_> | {
          let mut fut = unsafe { __vexil_crate::Pin::new_unchecked(&mut fut) };
          if __vexil_crate::future::FusedFuture::is_terminated(&fut) { __vexil_crate::None }
          else { __vexil_crate::Some(__vexil_crate::future::FutureExt::poll_unpin(&mut fut, __cx,).map(__PrivResult::_0)) }
        };
        let _0: &mut dyn FnMut(&mut __vexil_crate::task::Context< '_>) -> __vexil_crate::Option< __vexil_crate::task::Poll< _>> = &mut _0;
        let mut _1 = |__cx: &mut __vexil_crate::task::Context< '_> | {
          let mut _1 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _1) };
          if __vexil_crate::future::FusedFuture::is_terminated(&_1) { __vexil_crate::None }
          else { __vexil_crate::Some(__vexil_crate::future::FutureExt::poll_unpin(&mut _1, __cx,).map(__PrivResult::_1)) }
        };
        let _1: &mut dyn FnMut(&mut __vexil_crate::task::Context< '_>) -> __vexil_crate::Option< __vexil_crate::task::Poll< _>> = &mut _1;
        let mut __select_arr = [_0, _1];
        __vexil_crate::async_await::shuffle(&mut __select_arr);
        for poller in &mut __select_arr {
          let poller: &mut &mut dyn FnMut(&mut __vexil_crate::task::Context< '_>) -> __vexil_crate::Option< __vexil_crate::task::Poll< _>> = poller;
          match poller(__cx) {
            __vexil_crate::Some(x @ __vexil_crate::task::Poll::Ready(_)) => return x,
            __vexil_crate::Some(__vexil_crate::task::Poll::Pending) => { __any_polled = true; }
            __vexil_crate::None => {}
          }
        }
        if !__any_polled { __vexil_crate::task::Poll::Ready(__PrivResult::Complete) }
        else { __vexil_crate::task::Poll::Pending }
      };
      __poll_fn(&mut __vexil_crate::task::Context::from_waker(__vexil_crate::task::noop_waker_ref()))
    };
    match __select_result {
      __vexil_crate::task::Poll::Ready(mut result) => match result {
        __PrivResult::_0(a) => a,
        __PrivResult::_1(b) => { b },
        __PrivResult::Complete => { 0 },
      },
      _ => 1
    }
  })";
  EXPECT_TRUE(vxt::expands_to("select", input, expected));
  const Expansion e = expand_text("select", input);
  // `fut` appears six times: in the two asserts, then in the rebinding, the pin, the terminated
  // check and the poll. `g()` appears once, since repeating it would repeat its side effects.
  EXPECT_EQ(spliced(e),
            "fut@4..7 fut@4..7 g@18..19 (@19..21 ) fut@4..7 fut@4..7 fut@4..7 fut@4..7 a@0..1 "
            "a@11..12 b@14..15 {@25..30 b@27..28 } 0@43..44 1@57..58");
  expect_spans_kept(e);
}

TEST(SelectExpand, BiasedDiffersOnlyByTheShuffle) {
  const std::string shuffle = shape_of(kShuffle);
  for (const char* src : {"", "a = f => 1, default => 2", "complete => (), x = y() => { x }"}) {
    SCOPED_TRACE(src);
    std::string fair = expand_shape(src, true);
    const std::string biased = expand_shape(src, false);
    // The preceding `] ;` ties the match to the statement right after the poller array.
    const size_t at = fair.find("] ; " + shuffle);
    // Must be fatal: with `npos`, the offset below would wrap around to 3 and cut the wrong text.
    ASSERT_NE(at, std::string::npos) << fair;
    // The 4 steps over `] ; ` and the extra 1 removes the space after the statement, so the
    // remaining tokens are again separated by one space.
    fair.erase(at + 4, shuffle.size() + 1);
    EXPECT_EQ(fair, biased);
    EXPECT_EQ(biased.find("shuffle"), std::string::npos);
  }
}

TEST(SelectExpand, PathOperandsArePolledInPlace) {
  struct Case {
    const char* operand;
    // Whether the operand is a bare path. Parentheses, a borrow, a field access or a call already
    // make it an expression that is stored in `_0` first.
    bool path;
  };
  // `a::b` is polled in place too, although `let mut a::b` does not compile.
  const Case cases[] = {{"fut", true},       {"a::b", true},      {"(fut)", false},
                        {"&mut fut", false}, {"self.fut", false}, {"make()", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    const std::string op = c.operand;
    const Expansion e = expand_text("select_biased", "x = " + op + " => 1");
    const std::string out = shape(e.out);
    const std::string place = c.path ? op : "_0";
    // Only operands polled in place get the two asserts.
    const std::string bindings =
        c.path ? "__vexil_crate::async_await::assert_fused_future(&" + op +
                     "); __vexil_crate::async_await::assert_unpin(&" + op + ");"
               : "let mut _0 = " + op + ";";
    // Searching for the opening, the bindings and the start of `__poll_fn` as one piece shows that
    // nothing else is generated between them.
    EXPECT_NE(out.find(shape_of("let mut __select_result =") + " { " +
                       shape_of(bindings + " let mut __poll_fn =")),
              std::string::npos)
        << out;
    // The pinned name shadows the operand, so the same name has to appear in the binding, the pin
    // and the terminated check.
    const std::string pinned = "let mut " + place +
                               " = unsafe { __vexil_crate::Pin::new_unchecked(&mut " + place +
                               ") }; if __vexil_crate::future::FusedFuture::is_terminated(&" +
                               place + ")";
    EXPECT_NE(out.find(shape_of(pinned)),
              std::string::npos)
        << out;
    // Holds in both directions: the asserts appear for a path and are absent for a stored operand.
    EXPECT_EQ(out.find("assert_") != std::string::npos, c.path);
    expect_spans_kept(e);
  }
}

TEST(SelectExpand, FormsWithoutNormalArms) {
  struct Case {
    const char* src;
    const char* variants;
    // The result when no poller was polled. Only a `complete` arm replaces the panic here;
    // `default` alone does not.
    const char* none_polled;
    // How the poll function is run: awaited, or called once when there is a `default` arm.
    const char* outcome;
    // Without arms, the match has an empty body, which Rust accepts because the enum then has no
    // variants.
    const char* dispatch;
  };
  // Must outlive `cases`, which keeps pointers into this string.
  const std::string panic = "panic!(" + std::string(kNoCompleteLiteral) + ")";
  const Case cases[] = {
      {"", "", panic.c_str(), "__vexil_crate::future::poll_fn(__poll_fn).await",
       "match __select_result {}"},
      {"complete => 1", "Complete", "__vexil_crate::task::Poll::Ready(__PrivResult::Complete)",
       "__vexil_crate::future::poll_fn(__poll_fn).await",
       "match __select_result { __PrivResult::Complete => { 1 }, }"},
      {"default => 1", "", panic.c_str(),
       "__poll_fn(&mut __vexil_crate::task::Context::from_waker("
       "__vexil_crate::task::noop_waker_ref()))",
       "match __select_result { __vexil_crate::task::Poll::Ready(mut result) => match result {},"
       " _ => 1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // The fixed parts of the template stay even when there is nothing to poll: the array is empty
    // but is still shuffled and looped over.
    const std::string expected =
        std::string("{ enum __PrivResult {") + c.variants +
        "} let mut __select_result = {"
        "  let mut __poll_fn = |__cx: &mut __vexil_crate::task::Context< '_> | {"
        "    let mut __any_polled = false;"
        "    let mut __select_arr = [];" +
        kShuffle +
        "    for poller in &mut __select_arr {"
        "      let poller: &mut &mut dyn FnMut(&mut __vexil_crate::task::Context< '_>)"
        "        -> __vexil_crate::Option< __vexil_crate::task::Poll< _>> = poller;"
        "      match poller(__cx) {"
        "        __vexil_crate::Some(x @ __vexil_crate::task::Poll::Ready(_)) => return x,"
        "        __vexil_crate::Some(__vexil_crate::task::Poll::Pending) => { __any_polled = true; }"
        "        __vexil_crate::None => {}"
        "      }"
        "    }"
        "    if !__any_polled { " +
        c.none_polled +
        " } else { __vexil_crate::task::Poll::Pending }"
        "  }; " +
        c.outcome + " }; " + c.dispatch + " }";
    EXPECT_TRUE(vxt::expands_to("select", c.src, expected));
  }
}

TEST(SelectExpand, PanicLiteralIsExact) {
  for (const char* src : {"", "default => 1", "a = f => 1"}) {
    SCOPED_TRACE(src);
    const Expansion e = expand_text("select_biased", src);
    // The views point into the text of `e.out`, so they are used only while `e` is alive.
    std::vector<std::string_view> literals;
    // The leading quote singles out strings; a number such as the `1` in an arm's body is a
    // literal too.
    for (const Token& t : e.out.toks)
      if (t.kind == TokKind::Literal && e.out.str(t).front() == '"')
        literals.push_back(e.out.str(t));
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(literals[0], kNoCompleteLiteral);
    // Checks the constant as well: 40 characters up to the backslash, the backslash and newline,
    // 20 spaces, 41 characters of text and the closing quote make 104. Reindenting the constant
    // would change this.
    EXPECT_EQ(literals[0].size(), 104u);
  }
  const std::string with_complete = expand_shape("a = f => 1, complete => 2", false);
  EXPECT_EQ(with_complete.find("panic"), std::string::npos);
}

TEST(SelectExpand, KeywordArmsMayStandAnywhere) {
  // The order with both keyword arms last serves as the reference. Its dispatch is checked in
  // full, and the other orders then only have to equal it.
  const std::string last =
      expand_shape("a = f => x, b = g => y, complete => c, default => d", false);
  EXPECT_NE(last.find(shape_of("match __select_result { __vexil_crate::task::Poll::Ready(mut result) =>"
                               " match result { __PrivResult::_0(a) => x, __PrivResult::_1(b) => y,"
                               " __PrivResult::Complete => { c }, }, _ => d }")),
            std::string::npos)
      << last;
  // Arm numbers skip the keyword arms: `b` is `_1` even where it stands fourth in the source.
  for (const char* src : {"complete => c, default => d, a = f => x, b = g => y",
                          "default => d, a = f => x, complete => c, b = g => y",
                          "a = f => x, default => d, b = g => y, complete => c"}) {
    SCOPED_TRACE(src);
    EXPECT_EQ(expand_shape(src, false), last);
  }
}

// Twelve arms reach two-digit names. Sorting these as text would put `_10` before `_2`, so the
// order is checked in the type parameters, the variants, the array and the branches.
TEST(SelectExpand, TwelveArmsAreNamedInNumericOrder) {
  std::string src, params, variants, array, branches;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i), v = "_" + n;
    src += "p" + n + " = f" + n + " => b" + n + ", ";
    // Type parameters and variants end in a comma after the last one too, whereas the array below
    // has commas only between its elements.
    params += v + " , ";
    variants += v + "(" + v + "), ";
    array += (i ? ", " : "") + v;
    branches += "__PrivResult::" + v + "(p" + n + ") => b" + n + ", ";
  }
  const std::string out = expand_shape(src, false);
  for (const std::string& piece :
       {"enum __PrivResult < " + params + "> { " + variants + "}",
        "let mut __select_arr = [" + array + "];", "match __select_result { " + branches + "}"}) {
    EXPECT_NE(out.find(shape_of(piece)), std::string::npos) << piece;
  }
}

// `Complete` comes after the numbered variants wherever its arm stands: in the last row it is
// written between `a` and `b`, which are still `_0` and `_1`.
TEST(SelectExpand, ResultEnumForms) {
  struct Case {
    const char* src;
    const char* item;
  };
  // One type parameter per polling arm; no `< >` without one.
  const Case cases[] = {
      {"default => 1", "enum __PrivResult { }"},
      {"complete => 1", "enum __PrivResult { Complete }"},
      {"a = f => 1", "enum __PrivResult < _0 , > { _0 ( _0 ) , }"},
      {"a = f => 1, complete => 2, b = g => 3",
       "enum __PrivResult < _0 , _1 , > { _0 ( _0 ) , _1 ( _1 ) , Complete }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    const std::string out = expand_shape(c.src, false);
    // The first item of the expansion's block, and all of it.
    EXPECT_EQ(out.find("{ " + shape_of(c.item) + " let mut __select_result"), 0u) << out;
  }
}

// What a parse read, arm by arm, as the source of each piece.
std::string describe(const TokenBuf& toks, const Select& s) {
  std::string d;
  // The two vectors run in parallel, with entry `i` of both describing the same arm, and the loop
  // relies on equal lengths. The check is not fatal because fatal assertions need a function
  // returning void.
  EXPECT_EQ(s.operand_exprs.size(), s.arm_handlers.size());
  for (size_t i = 0; i < s.arm_handlers.size(); ++i)
    d += shape(toks, s.arm_handlers[i].pat) + " = " + shape(toks, s.operand_exprs[i].range) +
         " => " + shape(toks, s.arm_handlers[i].body.range) + "; ";
  // The keyword arms live outside the vectors, so they are described last, `complete` before
  // `default`, wherever they stood. Their expressions are read only when present.
  if (s.complete_body.present)
    d += "complete => " + shape(toks, s.complete_body.expr.range) + "; ";
  if (s.default_body.present)
    d += "default => " + shape(toks, s.default_body.expr.range) + "; ";
  return d;
}

TEST(SelectParse, ReadsArms) {
  struct Case {
    const char* src;
    const char* arms;
  };
  // A comma may be missing after a block body, labelled blocks included, and after the last arm. A
  // leading `|` and the bars between alternatives belong to the pattern, and a struct literal is a
  // complete operand whose braces do not start the body.
  const Case cases[] = {
      {"", ""},
      {"a = f => x, b = g => { y } c = h => z", "a = f => x; b = g => { y }; c = h => z; "},
      {"a = f => x,", "a = f => x; "},
      {"a = f => { x }", "a = f => { x }; "},
      {"a = f => { x },", "a = f => { x }; "},
      {"a = f => 'l: { 1 } b = g => 2", "a = f => 'l : { 1 }; b = g => 2; "},
      {"| Some(v) | None = f => 1", "| Some ( v ) | None = f => 1; "},
      {"a = S { x: 1 } => 1", "a = S { x : 1 } => 1; "},
      {"default => 0, a = f => 1, complete => 2, b = g => 3",
       "a = f => 1; b = g => 3; complete => 2; default => 0; "},
      {"complete => {} default => {}", "complete => { }; default => { }; "},
      // Only the plain word heads a `complete` arm; anything else is a pattern.
      {"r#complete = f => 1, Complete = g => 2, (complete) = h => 3",
       "r#complete = f => 1; Complete = g => 2; ( complete ) = h => 3; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Select s;
    // The record holds ranges into the parsed tokens, not copies, so `r` has to stay alive until
    // the description is made.
    const vxt::Parsed r = vxt::parse_record(c.src, parse_select, &s);
    ASSERT_TRUE(r.ok) << r.error.text;
    EXPECT_EQ(describe(r.src.toks, s), c.arms);
  }
}

// The select parser reads the keyword only after its peek saw it, so the
// refusal never shows through select!; read alone, it is the parser's own.
TEST(SelectParse, CompleteKeyword) {
  struct Case {
    const char* src;
    const char* error;  // "" when it reads
    // False for the two inputs that need another position: a group, and no token at all.
    bool at_first_token;
  };
  const Case cases[] = {
      {"complete", "", true},
      {"x", "expected `complete`", true},
      {"r#complete", "expected `complete`", true},
      {"(complete)", "expected `complete`", false},  // at the group's opening delimiter
      {"", "unexpected end of input, expected `complete`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    kw::complete word;
    const vxt::Parsed r = vxt::parse_record(c.src, kw::complete::parse, &word);
    // Reading must succeed exactly when the row has no error text. Being fatal, this also protects
    // the choice of span in the next line.
    ASSERT_EQ(r.ok, *c.error == '\0') << r.error.text;
    // On success the parsed word has to carry the span of its own token; on failure the start of
    // the error is compared instead.
    const SpanId at = r.ok ? word.span : r.error.start;
    if (!r.ok) {
      EXPECT_EQ(r.error.text, c.error);
    }
    if (c.at_first_token) {
      EXPECT_EQ(at, r.src.toks[0].span);
    } else if (*c.src == '\0') {
      // Empty input has no token to point at, so the error falls back to the call site.
      EXPECT_EQ(at, kCallSite);
    } else {
      EXPECT_EQ(at, r.src.toks[0].open);
    }
  }
}

TEST(SelectExpand, GrammarErrors) {
  struct Case {
    // The marks enclose the tokens the error must cover. An empty pair at the end of the input
    // stands for an error without a token.
    const char* src;
    const char* message;
  };
  // Only a plain or labelled block body may go without its comma: `if`, `unsafe` and `async`
  // bodies end in a brace too but still need one. In `completed => x` the mark covers only the
  // `=`, because the arrow is two puncts and the error lands on the first.
  const Case cases[] = {
      {"a = f => x ⟦b⟧ = g => y", "expected `,`"},
      {"a = f => if c { 1 } else { 2 } ⟦b⟧ = g => 3", "expected `,`"},
      {"a = f => unsafe { 1 } ⟦b⟧ = g => 3", "expected `,`"},
      {"a = f => async { 1 } ⟦b⟧ = g => 3", "expected `,`"},
      {"complete => 1 ⟦default⟧ => 2", "expected `,`"},
      {"complete => 1, ⟦complete⟧ => 2", "multiple `complete` cases found, only one allowed"},
      // Raised at the word, before the rest of the arm is read.
      {"complete => 1, ⟦complete⟧", "multiple `complete` cases found, only one allowed"},
      {"default => 1, x = f => 2, ⟦default⟧ => 3",
       "multiple `default` cases found, only one allowed"},
      {"complete ⟦=⟧ f => 1", "expected `=>`"},
      {"default ⟦=⟧ f => 1", "expected `=>`"},
      {"v ⟦if⟧ v > 0 = f => 1", "expected `=`"},
      {"a ⟦f⟧ => 1", "expected `=`"},
      // `completed` is a pattern, so a missing `=` is reported at the `=>`.
      {"completed ⟦=⟧> x", "expected `=`"},
      {"x = f => 1,⟦,⟧ y = g => 2", "expected a pattern"},
      {"a = f⟦⟧", "expected `=>`"},
      {"a = f =>⟦⟧", "unexpected end of input, expected an expression"},
  };
  // Through the whole expansion: the error must be all that comes out.
  for (const Case& c : cases) EXPECT_TRUE(vxt::fails_with("select", c.src, c.message)) << c.src;
}

}  // namespace
}  // namespace vx
