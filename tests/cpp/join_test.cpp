#include <string>
#include <vector>

#include "test_util.h"

namespace {

// The expected texts are lexed as the compiler would lex them, so `<'_> |`
// keeps a space: the template's `>` is Alone before the `|`.
constexpr const char* kJoinTwo = R"({
  let mut _fut0 = __vexil_crate::future::maybe_done(a);
  let mut _fut0 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _fut0) };
  let mut _fut1 = __vexil_crate::future::maybe_done(f(x, y));
  let mut _fut1 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _fut1) };
  __vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_> | {
    let mut __all_done = true;
    __all_done &= __vexil_crate::future::Future::poll(_fut0.as_mut(), __cx).is_ready();
    __all_done &= __vexil_crate::future::Future::poll(_fut1.as_mut(), __cx).is_ready();
    if __all_done {
      __vexil_crate::task::Poll::Ready((
        _fut0.as_mut().take_output().unwrap(),
        _fut1.as_mut().take_output().unwrap(),
      ))
    } else {
      __vexil_crate::task::Poll::Pending
    }
  }).await
})";

// Unlike in `join`, an operand that is ready with an error ends the whole future from its own
// branch, before later operands are polled. That is why the final tuple may unwrap `ok()` on each
// output: it is built only when each operand is ready and none holds an error.
constexpr const char* kTryJoinTwo = R"({
  let mut _fut0 = __vexil_crate::future::maybe_done(a);
  let mut _fut0 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _fut0) };
  let mut _fut1 = __vexil_crate::future::maybe_done(f(x, y));
  let mut _fut1 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _fut1) };
  #[allow(clippy::diverging_sub_expression)]
  __vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_> | {
    let mut __all_done = true;
    if __vexil_crate::future::Future::poll(_fut0.as_mut(), __cx).is_pending() {
      __all_done = false;
    } else if _fut0.as_mut().output_mut().unwrap().is_err() {
      #[allow(unreachable_code)]
      return __vexil_crate::task::Poll::Ready(__vexil_crate::Err(
        _fut0.as_mut().take_output().unwrap().err().unwrap()));
    }
    if __vexil_crate::future::Future::poll(_fut1.as_mut(), __cx).is_pending() {
      __all_done = false;
    } else if _fut1.as_mut().output_mut().unwrap().is_err() {
      #[allow(unreachable_code)]
      return __vexil_crate::task::Poll::Ready(__vexil_crate::Err(
        _fut1.as_mut().take_output().unwrap().err().unwrap()));
    }
    if __all_done {
      __vexil_crate::task::Poll::Ready(__vexil_crate::Ok((
        #[allow(unreachable_code)] _fut0.as_mut().take_output().unwrap().ok().unwrap(),
        #[allow(unreachable_code)] _fut1.as_mut().take_output().unwrap().ok().unwrap(),
      )))
    } else {
      __vexil_crate::task::Poll::Pending
    }
  }).await
})";

// The comma in `f(x, y)` is inside the second operand, so both texts bind `_fut0` and `_fut1` and
// nothing more.
TEST(Join, FullTemplateOfTwoOperands) {
  EXPECT_TRUE(vxt::expands_to("join", "a, f(x, y)", kJoinTwo));
  EXPECT_TRUE(vxt::expands_to("try_join", "a, f(x, y)", kTryJoinTwo));
}

// With no operand nothing clears `__all_done`, so the expected future is ready with `()` on its
// first poll. The Pending branch is still expected, because the frame is the same as for two
// operands.
TEST(Join, EmptyAndSingleOperand) {
  EXPECT_TRUE(vxt::expands_to("join", "", R"({
    __vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_> | {
      let mut __all_done = true;
      if __all_done { __vexil_crate::task::Poll::Ready(()) }
      else { __vexil_crate::task::Poll::Pending }
    }).await
  })"));
  // The frame keeps its attribute and its `Ok`, so the empty result is `Ok(())` and not a bare
  // `()`.
  EXPECT_TRUE(vxt::expands_to("try_join", "", R"({
    #[allow(clippy::diverging_sub_expression)]
    __vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_> | {
      let mut __all_done = true;
      if __all_done { __vexil_crate::task::Poll::Ready(__vexil_crate::Ok(())) }
      else { __vexil_crate::task::Poll::Pending }
    }).await
  })"));
  // One operand still makes a tuple: its item ends with `,`.
  EXPECT_TRUE(vxt::expands_to("join", "f", R"({
    let mut _fut0 = __vexil_crate::future::maybe_done(f);
    let mut _fut0 = unsafe { __vexil_crate::Pin::new_unchecked(&mut _fut0) };
    __vexil_crate::future::poll_fn(move |__cx: &mut __vexil_crate::task::Context<'_> | {
      let mut __all_done = true;
      __all_done &= __vexil_crate::future::Future::poll(_fut0.as_mut(), __cx).is_ready();
      if __all_done { __vexil_crate::task::Poll::Ready((_fut0.as_mut().take_output().unwrap(),)) }
      else { __vexil_crate::task::Poll::Pending }
    }).await
  })"));
}

TEST(Join, TrailingCommaChangesNothing) {
  for (const char* m : {"join", "try_join"}) {
    SCOPED_TRACE(m);
    // A comma read as the start of a third operand would add a `_fut2` or an error, and the two
    // dumps would differ.
    EXPECT_EQ(vxt::expand_dump(m, "a, b,"), vxt::expand_dump(m, "a, b"));
  }
}

// Only the operands' own tokens point into the input; every template token,
// group delimiter and generated name carries the call site.
TEST(Join, SpansAndOrigins) {
  for (const char* m : {"join", "try_join"}) {
    SCOPED_TRACE(m);
    vxt::Expansion e = vxt::expand_text(m, "a, g(x) . await");
    // One top-level tree means that the outer brace group holds the whole output.
    ASSERT_EQ(e.out.count_trees(vx::Range{0, e.out.size()}), 1u);
    std::vector<std::string> spanned;
    for (const vx::Token& t : e.out.toks) {
      // A group has spans for its two delimiters besides its own, so all three must be the call
      // site: a delimiter could point into the input even when the group does not.
      if (t.span == vx::kCallSite) {
        if (t.kind == vx::TokKind::Group) {
          EXPECT_EQ(t.open, vx::kCallSite);
          EXPECT_EQ(t.close, vx::kCallSite);
        }
        EXPECT_EQ(t.origin, vx::kNoOrigin);
        continue;
      }
      spanned.push_back(e.text_of(t.span));
      EXPECT_NE(t.origin, vx::kNoOrigin);  // copied verbatim, so it goes back by reference
    }
    // A group is listed with its full text and its children follow, hence `(x)` and then `x`. The
    // comma between the operands is absent: it separates them and is not copied.
    EXPECT_EQ(spanned, (std::vector<std::string>{"a", "g", "(x)", "x", ".", "await"}));
    // `join` names `_fut1` five times: two bindings, the pin, the poll and the final take.
    // `try_join` adds the error check and the error take, which makes seven.
    EXPECT_EQ(e.spans_of("_fut1"), std::vector<std::string>(m[0] == 'j' ? 5 : 7, "<call>"));
  }
}

// Eleven operands reach the first index with two digits, so `_fut10` has to follow `_fut9`.
TEST(Join, ElevenOperandsAreNamedInOrder) {
  vxt::Expansion e = vxt::expand_text("join", "a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10");
  // The first binding of operand i is `let mut _futI = ..maybe_done(aI)`.
  const vx::TokenBuf& b = e.out;
  // The buffer is flat: `maybe_done` at i is followed by its parenthesis group at i + 1 and the
  // group's first child, the operand, at i + 2.
  std::vector<std::string> pairs;
  for (uint32_t i = 0; i + 3 < b.size(); ++i)
    if (b.is_ident(i, "maybe_done")) pairs.push_back(std::string(b.str(i + 2)));
  // The template also has `let mut __all_done`, which the `_fut` prefix keeps out of the list.
  std::vector<std::string> names;
  for (uint32_t i = 0; i + 2 < b.size(); ++i)
    if (b.is_ident(i, "let") && b.is_ident(i + 1, "mut") && b.str(i + 2).substr(0, 4) == "_fut")
      names.push_back(std::string(b.str(i + 2)));
  ASSERT_EQ(pairs.size(), 11u);
  ASSERT_EQ(names.size(), 22u);
  // Each operand is bound twice, first as the future and then as its pin, so operand 10 owns
  // names[20] and names[21].
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(pairs[i], "a" + std::to_string(i));
    EXPECT_EQ(names[2 * i], "_fut" + std::to_string(i));
    EXPECT_EQ(names[2 * i + 1], "_fut" + std::to_string(i));
  }
}

// Commas inside a closure's parameters, generic arguments or a struct literal
// belong to one operand: the count is of expressions, not of commas.
TEST(Join, OperandsWithInnerCommas) {
  // Closure bars and angle brackets form no token groups, so their commas lie at the same level as
  // the separators. Splitting `|a, b| a + b, c` at commas would give three operands instead of
  // two.
  const char* inputs[][2] = {
      {"|a, b| a + b, c", "2"},
      {"f::<A, B>(), c", "2"},
      {"S { a, b: 1 }, c", "2"},
      {"async move { x }, if a { b } else { c }, [1, 2]", "3"},
  };
  for (auto& in : inputs) {
    SCOPED_TRACE(in[0]);
    vxt::Expansion e = vxt::expand_text("join", in[0]);
    EXPECT_TRUE(vxt::compile_errors(e).empty()) << vx::text::print_source(e.out);
    // The template writes one `maybe_done` for each operand, so counting that identifier counts
    // the operands.
    EXPECT_EQ(std::to_string(e.spans_of("maybe_done").size()), in[1]);
  }
}

// An operand's outer attributes belong to it and travel with it.
TEST(Join, OperandAttributesStayWithTheOperand) {
  // `join` has no `allow` in its own template, while `try_join` does, so the single match here can
  // only be the operand's.
  vxt::Expansion e = vxt::expand_text("join", "#[allow(unused)] a, b");
  ASSERT_TRUE(vxt::compile_errors(e).empty()) << vx::text::print_source(e.out);
  EXPECT_EQ(e.spans_of("allow"), std::vector<std::string>{"allow"});
  EXPECT_NE(vx::text::print_source(e.out).find("maybe_done(#[allow(unused)] a)"),
            std::string::npos)
      << vx::text::print_source(e.out);
}

// Every failure replaces the whole expansion with one compile error, for
// both macros alike.
TEST(JoinErrors, MessagesAndSpans) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"⟦,⟧", "expected an expression"},
      {"a,⟦,⟧b", "expected an expression"},
      {"a ⟦b⟧", "expected `,`"},
      // A group is reported at its opening delimiter alone.
      {"1 ⟦{⟧b}", "expected `,`"},
      // Cut off at the end of the input: reported at the call site.
      {"a +⟦⟧", "unexpected end of input, expected an expression"},
      {"a, b +⟦⟧", "unexpected end of input, expected an expression"},
      // Cut off at the end of a group: reported at its closing delimiter.
      {"(a +⟦)⟧", "unexpected end of input, expected an expression"},
      // A group read in part reports its first unread token.
      {"(a ⟦b⟧), c", "unexpected token, expected `)`"},
      {"x[a ⟦b⟧]", "unexpected token, expected `]`"},
      // The record parser's own failure comes before a leftover it passed.
      {"(a b) ⟦c⟧", "expected `,`"},
  };
  for (const char* m : {"join", "try_join"}) {
    for (const Case& k : cases)
      EXPECT_TRUE(vxt::fails_with(m, k.input, k.message)) << m << ": " << k.input;
  }
}

// Tokens of a 2015 crate reach the macros through its `macro_rules!`: each
// macro reads 2015's identifiers where no later keyword can be meant.
TEST(EditionBlind, EveryMacroReadsTheIdentifiersOf2015) {
  // The same word appears in both roles: `async { .. }` is a block, while `async.await` is a field
  // of a variable named `async`. `try` and `dyn` likewise serve as macro, method, path and field
  // names.
  const char* cases[][2] = {
      {"join", "try!(a), x.dyn(), dyn::f()"},
      {"try_join", "async { try!(a) }, try::replacement()"},
      {"select", "x = try!(f) => x.dyn, complete => async.await"},
      {"stream_select", "try!(a), S { dyn: 1 }"},
      {"test", "async fn t() { let try = dyn::f(); impl ! {} }"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c[0]) + ": " + c[1]);
    vxt::Expansion e = vxt::expand_text(c[0], c[1]);
    EXPECT_TRUE(vxt::compile_errors(e).empty()) << vx::text::print_source(e.out);
  }
}

}  // namespace
