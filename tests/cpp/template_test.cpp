// Template text becomes the trees the compiler's lexer would make of it,
// operator by operator.
#include <gtest/gtest.h>

#include <string_view>

#include "test_util.h"
#include "tokens/token.h"

namespace {

struct TemplateCase {
  std::string_view text;
  // The same trees as Rust source for the text host's lexer, which makes a
  // punct Joint whenever another follows at once: operators stand apart here.
  std::string_view trees;
};

const TemplateCase kCases[] = {
    {"if a == b && c..d || e != f { }", "if a == b && c .. d || e != f { }"},
    {"a<=b>=c<<d>>e", "a <= b >= c << d >> e"},
    {"x+=1; x-=1; x*=1; x/=1; x%=1; x^=1; x&=1; x|=1; x<<=1; x>>=1;",
     "x += 1 ; x -= 1 ; x *= 1 ; x /= 1 ; x %= 1 ; x ^= 1 ; x &= 1 ; x |= 1 ; x <<= 1 ; x >>= 1 ;"},
    {"a...b ..=c ..d", "a ... b ..= c .. d"},
    // Longest match first, then whatever is left.
    {"a&&&b", "a && & b"},
    {"a|||b", "a || | b"},
    {"a...=b", "a ... = b"},
    {"a!==b", "a != = b"},
    {"f()->>x", "f ( ) -> > x"},
    {"a<-b", "a < - b"},
    {"x=>>y", "x => > y"},
    {"a::<T>::b", "a :: < T > :: b"},
    {"Poll<Option<T>>", "Poll < Option < T >>"},
    {"Vec<Vec<T>>=v", "Vec < Vec < T >>= v"},
    // No operator: one Alone punct each.
    {"#![x] x?; &*y; @#", "# ! [ x ] x ? ; & * y ; @ #"},
    {"!x; -y; &mut z", "! x ; - y ; & mut z"},
    {"|a| a, || b", "| a | a , || b"},
    // `'` always joins the identifier after it, also straight after an operator.
    {"&'_ T; <'a>; ::<'a>", "& '_ T ; < 'a > ; :: < 'a >"},
    {"'label: loop {}", "'label : loop { }"},
    {"0..1 \"..\" s.0.1", "0 .. 1 \"..\" s . 0 . 1"},
};

TEST(Template, SplitsPunctuationByLongestMatch) {
  for (const TemplateCase& c : kCases) {
    vx::TokenBuf built;
    vx::Builder b(built);
    vx::tpl(b, c.text);
    const vxt::Lexed expected = vxt::lex_or_fail(c.trees);
    EXPECT_EQ(vxt::token_diff(built, expected.toks), "") << c.text;
  }
}

// A wrong template is the engine's fault: recorded in the output, first one
// kept, carried along when the buffer is spliced into another.
TEST(Template, AWrongTemplateIsRecordedAsAFault) {
  struct Case {
    std::string_view text;
    std::string_view fault;
  };
  const Case cases[] = {
      {"a ) b", "template closes a group that is not open"},
      {"f($missing) )", "template names an unknown placeholder: $missing"},
      {"x = \"open", "template has an unterminated string"},
  };
  for (const Case& c : cases) {
    vx::TokenBuf built;
    vx::Builder b(built);
    vx::tpl(b, c.text);
    EXPECT_EQ(std::string_view(built.fault), c.fault) << c.text;
    vx::TokenBuf outer;
    vx::Builder(outer).splice(built, vx::Range{0, built.size()});
    EXPECT_EQ(std::string_view(outer.fault), c.fault) << c.text;
  }
  vx::TokenBuf fine;
  vx::Builder b(fine);
  vx::tpl(b, "($x)", {vx::Arg::ident("x", "y", vx::kCallSite)});
  EXPECT_TRUE(fine.fault.empty());
}

}  // namespace
