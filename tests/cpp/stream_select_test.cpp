/*
 * Checks the stream_select macro, from its operand list to the tokens it generates. Inputs are
 * expanded and printed on one line, where a token copied from the input shows its byte range and a
 * generated one shows none, so a single string comparison covers both the code and its spans.
 * Expected text is laid out over several lines and squeezed into that one-line form first. Too few
 * operands and a malformed list are tested apart, because the first succeeds as an expansion and
 * the second fails.
 */
#include "stream_select/stream_select.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_util.h"
#include "text_host.h"

namespace vx {
namespace {

vxt::Expansion expansion(std::string_view input) {
  return vxt::expand_text("stream_select", input);
}

// The output on one line, every tree not of the call site with its span.
std::string render(const vxt::Expansion& e) {
  return text::print_tokens(e.out, Range{0, e.out.size()}, &e.spans);
}

// Collapses the line breaks and indentation of an expected text.
std::string squeeze(std::string_view text) {
  // Runs of spaces and line breaks become one space, and none is left at either end: a line break,
  // two spaces, `a  b` and a line break give `a b`. Tabs are kept as they are.
  std::string s;
  for (char c : text) {
    bool space = c == ' ' || c == '\n';
    if (space && (s.empty() || s.back() == ' ')) continue;
    s += space ? ' ' : c;
  }
  if (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The dump of `compile_error!("...")`. The quotes belong to the literal's own text, so the dump
// escapes them and the C++ source escapes them once more.
constexpr std::string_view kCountError =
    "Ident compile_error call\n"
    "Punct ! Alone call\n"
    "Group Parenthesis call\n"
    "  Literal \"\\\"stream select macro needs at least two arguments.\\\"\" call\n";

TEST(StreamSelect, FewerThanTwoOperandsIsTheCountErrorAsAnExpansion) {
  // The last two are single operands: a trailing comma adds none, and the comma in `f(x, y)` is
  // inside a group.
  for (const char* source : {"", "a", "a ,", "f(x, y),"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(vxt::expand_dump("stream_select", source), kCountError);
  }
}

TEST(StreamSelect, MalformedListIsTheParsersErrorNotTheCountError) {
  // `a b` holds fewer than two complete operands as well, yet the syntax error is the one
  // reported: the list has to parse before it is counted.
  EXPECT_TRUE(vxt::fails_with("stream_select", "a ⟦b⟧", "expected `,`"));
  EXPECT_TRUE(vxt::fails_with("stream_select", "a, b, ⟦=⟧> c", "expected an expression"));

  // The expansion itself reports the error; only the entry makes tokens of it.
  vxt::Lexed in = vxt::lex_or_fail("a b");
  TokenBuf out;
  const ExpandResult r = stream_select(in.toks, out);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.text, "expected `,`");
}

TEST(StreamSelect, TwoOperandsExpandTokenForToken) {
  vxt::Expansion e = expansion("a, b");
  // Both impls declare `poll_next` with the same signature, so it is written once. It ends in a
  // space and squeezed text starts without one, which leaves exactly one space at the join.
  const std::string sig =
      "fn poll_next ( mut self : :: std :: pin :: Pin < & mut Self > , "
      "cx : & mut __vexil_crate :: task :: Context < '_ > ) "
      "-> __vexil_crate :: task :: Poll < Option < Self :: Item >> ";
  // The two impl headers differ only in the type they are for; the parameters and bounds are the
  // same.
  auto head = [](const char* ty) {
    return std::string("impl < ITEM , _0 , _1 > __vexil_crate :: stream :: Stream for ") + ty +
           " < _0 , _1 > where "
           "_0 : __vexil_crate :: stream :: Stream < Item = ITEM > + :: std :: marker :: Unpin , "
           "_1 : __vexil_crate :: stream :: Stream < Item = ITEM > + :: std :: marker :: Unpin , ";
  };
  // Finished streams are noted in `___0` and `___1` while `stream_array` borrows the fields; the
  // fields become None only before `return r` or after the inner block, when the array is no
  // longer used. In `size_hint` lower bounds add with saturation, and the upper bound turns to
  // None if one stream has none or the sum overflows: hints (2, Some(3)) and (1, None) give (3,
  // None). A stream already set to None adds nothing.
  const std::string expected =
      "{ # [ derive ( Debug ) ] struct StreamSelect < _0 , _1 > "
      "( Option < _0 > , Option < _1 > ) ; "
      "enum StreamEnum < _0 , _1 > { _0 ( _0 ) , _1 ( _1 ) , None , } " +
      head("StreamEnum") + "{ type Item = ITEM ; " + sig + squeeze(R"(
        { match self . get_mut ( ) {
            Self :: _0 ( _0 ) => :: std :: pin :: Pin :: new ( _0 ) . poll_next ( cx ) ,
            Self :: _1 ( _1 ) => :: std :: pin :: Pin :: new ( _1 ) . poll_next ( cx ) ,
            Self :: None => panic ! ( "StreamEnum::None should never be polled!" ) ,
        } } } )") +
      " " + head("StreamSelect") + "{ type Item = ITEM ; " + sig + squeeze(R"(
        { let Self ( ref mut __0 , ref mut __1 ) = self . get_mut ( ) ;
          let mut ___0 = false ; let mut ___1 = false ;
          let mut any_pending = false ;
          { let mut stream_array = [
              __0 . as_mut ( ) . map ( | f | StreamEnum :: _0 ( f ) ) . unwrap_or ( StreamEnum :: None ) ,
              __1 . as_mut ( ) . map ( | f | StreamEnum :: _1 ( f ) ) . unwrap_or ( StreamEnum :: None ) ] ;
            __vexil_crate :: async_await :: shuffle ( & mut stream_array ) ;
            for s in stream_array . iter_mut ( ) { if let StreamEnum :: None = s { continue ; } else {
              match __vexil_crate :: stream :: Stream :: poll_next ( :: std :: pin :: Pin :: new ( s ) , cx ) {
                r @ __vexil_crate :: task :: Poll :: Ready ( Some ( _ ) ) => {
                  if ___0 { * __0 = None ; } if ___1 { * __1 = None ; } return r ; } ,
                __vexil_crate :: task :: Poll :: Pending => { any_pending = true ; } ,
                __vexil_crate :: task :: Poll :: Ready ( None ) => { match s {
                  StreamEnum :: _0 ( _ ) => { ___0 = true ; } ,
                  StreamEnum :: _1 ( _ ) => { ___1 = true ; } ,
                  StreamEnum :: None => panic ! ( "StreamEnum::None should never be polled!" ) ,
                } } ,
              } } } }
          if ___0 { * __0 = None ; } if ___1 { * __1 = None ; }
          if any_pending { __vexil_crate :: task :: Poll :: Pending }
          else { __vexil_crate :: task :: Poll :: Ready ( None ) } }
        fn size_hint ( & self ) -> ( usize , Option < usize > ) {
          let mut s = ( 0 , Some ( 0 ) ) ;
          if let Some ( new_hint ) = self . 0 . as_ref ( ) . map ( | s | s . size_hint ( ) ) {
            s . 0 = new_hint . 0 . saturating_add ( s . 0 ) ;
            s . 1 = s . 1 . and_then ( | a | new_hint . 1 . and_then ( | b | b . checked_add ( a ) ) ) ; }
          if let Some ( new_hint ) = self . 1 . as_ref ( ) . map ( | s | s . size_hint ( ) ) {
            s . 0 = new_hint . 0 . saturating_add ( s . 0 ) ;
            s . 1 = s . 1 . and_then ( | a | new_hint . 1 . and_then ( | b | b . checked_add ( a ) ) ) ; }
          s } }
        StreamSelect ( Some ( a@0..1 ) , Some ( b@3..4 ) ) })");
  // Only `a` and `b` print with a range, so this also proves that the rest carries the call site.
  EXPECT_EQ(render(e), expected);

  // A trailing comma changes nothing.
  EXPECT_EQ(render(expansion("a, b,")), expected);
}

TEST(StreamSelect, OperandsKeepTheirOwnTokensAndSpans) {
  // A method call, a block and a macro call, each copied as it stands. The separating commas are
  // not copied, and a group shows the range from its opening to its closing delimiter, as in
  // `(@3..6`.
  vxt::Expansion e = expansion("x.y(1), { z }, m!(w)");
  std::string s = render(e);
  EXPECT_NE(s.find("StreamSelect ( Some ( x@0..1 .@1..2 y@2..3 (@3..6 1@4..5 ) ) , "
                   "Some ( {@8..13 z@10..11 } ) , "
                   "Some ( m@15..16 !@16..17 (@17..20 w@18..19 ) ) ) }"),
            std::string::npos)
      << s;
}

TEST(StreamSelect, TwelveOperandsNameEveryIndexInPlainDecimal) {
  vxt::Expansion e = expansion("a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11");
  std::string s = render(e);
  // Each fragment shows index 10 or 11 next to its neighbour, so a lost last item or a wrong order
  // breaks it. `a11@` leaves out the offset, which does not matter here.
  for (const char* part :
       {"struct StreamSelect < _0 , _1 , _2 , _3 , _4 , _5 , _6 , _7 , _8 , _9 , _10 , _11 > (",
        "Option < _10 > , Option < _11 > ) ;", "_11 ( _11 ) , None , }",
        "ref mut __10 , ref mut __11 ) = self", "let mut ___11 = false ; let mut any_pending",
        "__11 . as_mut ( ) . map ( | f | StreamEnum :: _11 ( f ) )",
        "StreamEnum :: _11 ( _ ) => { ___11 = true ; } , StreamEnum :: None",
        "if ___11 { * __11 = None ; } if any_pending", "self . 11 . as_ref ( )",
        "Some ( a11@"}) {
    EXPECT_NE(s.find(part), std::string::npos) << part;
  }
  // As a substring this also rules out `__12` and `___12`, the field and flag names of an operand
  // that does not exist.
  EXPECT_EQ(s.find("_12"), std::string::npos);
  // The index is an unsuffixed literal, not an identifier.
  EXPECT_NE(text::dump_tokens(e.out, e.spans).find("Literal \"11\" call\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vx
