/*
 * Feeds Rust source text to the lexer and compares what comes back with hand-written expectations.
 * Tables of input and expected dump go through one helper; refused input dumps as an error line
 * with a byte offset, so accepted and refused text can share a table. The remaining tests call the
 * lexer or its helpers directly, because they look at things the tables do not show: group skips,
 * open and close spans, origins and nesting a million levels deep. The round-trip test closes the
 * circle by printing a token buffer as source, lexing that again and comparing the two buffers.
 */
#include <string>

#include "test_util.h"

namespace {

// A row owns no memory: both pointers refer to string literals. The input ends at its first NUL
// byte, so a row cannot contain one.
struct Case {
  const char* input;
  // For accepted input, one line per token, indented by two spaces inside a group, with a
  // half-open byte span: `'é'` takes four bytes and reads 26..30. For refused input, the error
  // line with its offset.
  const char* dump;
};

void check(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The rows share the comparison below, so the trace is what tells, in a failure, which input
    // was being lexed.
    SCOPED_TRACE(cases[i].input);
    EXPECT_EQ(vxt::lex_dump(cases[i].input), cases[i].dump);
  }
}

// In these rows a dot joins the integer before it only if neither a second dot nor a name follows:
// `1.` is one literal, while `1..2` gives a literal, a Joint dot, an Alone dot and a literal.
// Prefixes and suffixes stay in the literal's text as written.
TEST(Lexer, Literals) {
  const Case cases[] = {
      {"1e10 1.0f32 0x_ff_u8 1.", "Literal \"1e10\" 0..4\nLiteral \"1.0f32\" 5..11\n"
                                  "Literal \"0x_ff_u8\" 12..20\nLiteral \"1.\" 21..23\n"},
      // A range and a method call on an integer are not floats.
      {"1..2", "Literal \"1\" 0..1\nPunct . Joint 1..2\nPunct . Alone 2..3\nLiteral \"2\" 3..4\n"},
      {"1.foo", "Literal \"1\" 0..1\nPunct . Alone 1..2\nIdent foo 2..5\n"},
      // A nested tuple index lexes as one float, as the compiler does it.
      {"a.0.1", "Ident a 0..1\nPunct . Alone 1..2\nLiteral \"0.1\" 2..5\n"},
      // `e` starts an exponent only before a digit; otherwise it is a suffix.
      {"2.5E-3_f64 1em 0b1_0 0o7", "Literal \"2.5E-3_f64\" 0..10\nLiteral \"1em\" 11..14\n"
                                   "Literal \"0b1_0\" 15..20\nLiteral \"0o7\" 21..24\n"},
      {"'a' '\\u{1F600}' '\\'' b'a' 'é'",
       "Literal \"'a'\" 0..3\nLiteral \"'\\\\u{1F600}'\" 4..15\nLiteral \"'\\\\''\" 16..20\n"
       "Literal \"b'a'\" 21..25\nLiteral \"'é'\" 26..30\n"},
      {"\"a\\\"b\\n\" \"x\\\n  y\"",
       "Literal \"\\\"a\\\\\\\"b\\\\n\\\"\" 0..8\nLiteral \"\\\"x\\\\\\n  y\\\"\" 9..17\n"},
      {"r#\"x\"y\"# r\"\" br##\"#\"##", "Literal \"r#\\\"x\\\"y\\\"#\" 0..8\nLiteral \"r\\\"\\\"\" 9..12\n"
                                       "Literal \"br##\\\"#\\\"##\" 13..22\n"},
      {"b\"..\" c\"..\" cr#\"..\"# \"s\"suffix",
       "Literal \"b\\\"..\\\"\" 0..5\nLiteral \"c\\\"..\\\"\" 6..11\nLiteral \"cr#\\\"..\\\"#\" 12..20\n"
       "Literal \"\\\"s\\\"suffix\" 21..30\n"},
  };
  // The count has to be taken here, where `cases` is still an array; inside the helper it is a
  // plain pointer without a length.
  check(cases, std::size(cases));
}

// Spans count bytes, not characters: `é€x` is 2 + 3 + 1 bytes, hence 8..14. A delimiter or a
// lifetime does not make the punct before it Joint, so `+` before `(` and `!` before `'a` are both
// Alone.
TEST(Lexer, IdentsLifetimesAndSpacing) {
  const Case cases[] = {
      {"r#async é€x _", "Ident r#async 0..7\nIdent é€x 8..14\nIdent _ 15..16\n"},
      // A lifetime is a Joint `'` and a word, both spanning the whole
      // lifetime as the compiler has it; the `&` before it stays Alone.
      {"&'a '_ 'r#b", "Punct & Alone 0..1\nPunct ' Joint 1..3\nIdent a 1..3\nPunct ' Joint 4..6\n"
                      "Ident _ 4..6\nPunct ' Joint 7..11\nIdent r#b 7..11\n"},
      // Joint exactly when another operator character follows at once.
      {"a::b =>-x", "Ident a 0..1\nPunct : Joint 1..2\nPunct : Alone 2..3\nIdent b 3..4\n"
                    "Punct = Joint 5..6\nPunct > Joint 6..7\nPunct - Alone 7..8\nIdent x 8..9\n"},
      {">>= +() !'a", "Punct > Joint 0..1\nPunct > Joint 1..2\nPunct = Alone 2..3\n"
                      "Punct + Alone 4..5\nGroup Parenthesis 5..7\nPunct ! Alone 8..9\n"
                      "Punct ' Joint 9..11\nIdent a 9..11\n"},
      // A comment after a punct leaves it Alone.
      {"+// c\n+/**/+", "Punct + Alone 0..1\nPunct + Alone 6..7\nPunct + Alone 11..12\n"},
  };
  check(cases, std::size(cases));
}

TEST(Lexer, CommentsAndDocs) {
  const Case cases[] = {
      {"/* a /* b */ c */ x // y\n/**/ /*** z */ //// w\nq", "Ident x 18..19\nIdent q 47..48\n"},
      // Doc text is escaped into a string literal; every token takes the
      // comment's span.
      {"/// it's \"q\"\\", "Punct # Alone 0..13\nGroup Bracket 0..13\n  Ident doc 0..13\n"
                           "  Punct = Alone 0..13\n"
                           "  Literal \"\\\" it\\\\'s \\\\\\\"q\\\\\\\"\\\\\\\\\\\"\" 0..13\n"},
      {"//! in\r\n", "Punct # Alone 0..6\nPunct ! Alone 0..6\nGroup Bracket 0..6\n"
                     "  Ident doc 0..6\n  Punct = Alone 0..6\n  Literal \"\\\" in\\\"\" 0..6\n"},
      {"/** a\n b */", "Punct # Alone 0..11\nGroup Bracket 0..11\n  Ident doc 0..11\n"
                       "  Punct = Alone 0..11\n  Literal \"\\\" a\\\\n b \\\"\" 0..11\n"},
      {"/*! x /* y */ */", "Punct # Alone 0..16\nPunct ! Alone 0..16\nGroup Bracket 0..16\n"
                           "  Ident doc 0..16\n  Punct = Alone 0..16\n"
                           "  Literal \"\\\" x /* y */ \\\"\" 0..16\n"},
  };
  check(cases, std::size(cases));
}

// CRLF is lexed as LF, as the compiler does, while spans and error offsets
// stay offsets into the text as given.
TEST(Lexer, CrlfLineEnds) {
  // Text and span may differ in length here: the string holding `x`, CRLF and `y` covers six
  // bytes, 0..6, but its literal text has five because the CR is dropped. Error offsets count the
  // CR too, so a quote after one leading CRLF and `"a` puts the bare CR at 4.
  const Case cases[] = {
      {"a\r\n(b)\r\n", "Ident a 0..1\nGroup Parenthesis 3..6\n  Ident b 4..5\n"},
      {"\"x\r\ny\" z", "Literal \"\\\"x\\ny\\\"\" 0..6\nIdent z 7..8\n"},
      // A line continuation before CRLF, and a lone CR, which is whitespace.
      {"\"a\\\r\n b\"\rc", "Literal \"\\\"a\\\\\\n b\\\"\" 0..8\nIdent c 9..10\n"},
      {"/** a\r\n b */\r\nx", "Punct # Alone 0..12\nGroup Bracket 0..12\n  Ident doc 0..12\n"
                              "  Punct = Alone 0..12\n  Literal \"\\\" a\\\\n b \\\"\" 0..12\n"
                              "Ident x 14..15\n"},
      {"r\"\r\n\"", "Literal \"r\\\"\\n\\\"\" 0..5\n"},
      {"\r\n\r\n(", "error at 4: unclosed delimiter"},
      {"\r\n(\r\n]", "error at 5: mismatched closing delimiter: `]`, the group opened at 2 needs `)`"},
      {"\r\n\"a\rb\"", "error at 4: bare CR not allowed in string, use \\r instead"},
      {"r\"\r\"", "error at 2: bare CR not allowed in raw string"},
      {"/// x\r", "error at 5: bare CR not allowed in doc-comment"},
      {"/*! \r */", "error at 4: bare CR not allowed in block doc-comment"},
  };
  check(cases, std::size(cases));
}

TEST(Lexer, GroupSpans) {
  vxt::Lexed l = vxt::lex_or_fail("f( [x] )");
  // Stops the test before the indexing below if the token count is wrong.
  ASSERT_EQ(l.toks.size(), 4u);
  const vx::Token& paren = l.toks[1];
  // A skip counts the group itself and all it encloses: the parenthesis, the bracket and `x` make
  // 3. Closing delimiters have no token of their own; they live on only in the group's `close`
  // span.
  EXPECT_EQ(paren.skip, 3u);
  EXPECT_EQ(vx::text::dump_span(paren.span, l.spans), "1..8");
  EXPECT_EQ(vx::text::dump_span(paren.open, l.spans), "1..2");
  EXPECT_EQ(vx::text::dump_span(paren.close, l.spans), "7..8");
  EXPECT_EQ(vx::text::dump_span(l.toks[2].close, l.spans), "5..6");
}

TEST(Lexer, OriginsAndArgsSpans) {
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  // The 1 makes the dump prefix spans with `args:`, and the 7 is the origin given to the first
  // token.
  ASSERT_TRUE(vx::text::lex("a (b)", 1, 7, buf, spans, nullptr));
  // Origins run on in buffer order, through group contents as well: `a` has 7, the group 8 and `b`
  // 9.
  for (uint32_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i].origin, 7 + i);
  EXPECT_EQ(vx::text::dump_tokens(buf, spans),
            "Ident a args:0..1\nGroup Parenthesis args:2..5\n  Ident b args:3..4\n");
}

// An error about an entire literal points at its first byte, one about a part at that part:
// `0x1.5` fails at 0, but `0b12` at 3, where the `2` stands. With several groups open at the end
// of the text, the innermost is named, so `{ (` fails at 2.
TEST(Lexer, Errors) {
  const Case cases[] = {
      {"(]", "error at 1: mismatched closing delimiter: `]`, the group opened at 0 needs `)`"},
      {"a )", "error at 2: unexpected closing delimiter: `)`"},
      {"{ (", "error at 2: unclosed delimiter"},
      {"x \"abc", "error at 2: unterminated double quote string"},
      {"r##\"x\"#", "error at 0: unterminated raw string"},
      {"r#@", "error at 2: found invalid character; only `#` is allowed in raw string delimitation"},
      {"/* /* */", "error at 0: unterminated block comment"},
      {"'ab'", "error at 0: character literal may only contain one codepoint"},
      {"''", "error at 0: empty character literal"},
      {"'\\n", "error at 0: unterminated character literal"},
      {"'1", "error at 0: lifetimes cannot start with a number"},
      {"\"\\q\"", "error at 1: unknown character escape: `q`"},
      {"'\\x80'", "error at 1: out of range hex escape: must be a character in the range [\\x00-\\x7f]"},
      {"\"\\u{D800}\"", "error at 1: invalid unicode character escape: surrogates are no characters"},
      {"\"\\u{110000}\"", "error at 1: invalid unicode character escape"},
      {"b\"é\"", "error at 2: non-ASCII character in byte string literal"},
      {"br\"é\"", "error at 3: non-ASCII character in raw byte string literal"},
      {"b'\\u{41}'", "error at 2: unicode escape in byte string"},
      {"0x", "error at 0: no valid digits found for number"},
      {"0b12", "error at 3: invalid digit for a base 2 literal"},
      {"0x1.5", "error at 0: hexadecimal float literal is not supported"},
      {"a \\ b", "error at 2: unknown start of token: \\"},
      {"\x01", "error at 0: unknown start of token: \\u{1}"},
      // Found by fuzzing: bytes the compiler never hands over, and Unicode
      // characters that must not become empty identifiers.
      {"///\xa5", "error at 3: stream did not contain valid UTF-8"},
      {"'\xc2\x85", "error at 0: unterminated character literal"},
      {"a \xef\xbb\xbf b", "error at 2: unknown start of token: \\u{feff}"},
  };
  check(cases, std::size(cases));
}

TEST(Lexer, DeepNestingIsIterative) {
  // Deep enough that one call frame per level would be expected to exhaust an ordinary stack.
  const size_t depth = 1000000;
  std::string text(depth, '(');
  text.append(depth, ')');
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  ASSERT_TRUE(vx::text::lex(text, 0, 0, buf, spans, nullptr));
  EXPECT_EQ(buf.size(), depth);
  // The outermost group encloses all the others, so its skip equals the size of the buffer.
  EXPECT_EQ(buf[0].skip, depth);
  // One byte for each of the two million delimiters and a single extra one, so nesting adds no
  // spacing per level.
  EXPECT_EQ(vx::text::print_source(buf).size(), 2 * depth + 1);
  // Drops the closer of the outermost group. The inner ones are still closed, which is why the
  // error below must point at offset 0.
  text.pop_back();
  vx::text::LexError err;
  EXPECT_FALSE(vx::text::lex(text, 0, 0, buf, spans, &err));
  EXPECT_EQ(err.offset, 0u);
}

TEST(Lexer, RefusesUnclosedMillionDeepNesting) {
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  vx::text::LexError err;
  // Here no group is ever closed, so all million are still open when the text ends.
  EXPECT_FALSE(vx::text::lex(vxt::repeat("(", 1000000), 0, 0, buf, spans, &err));
  EXPECT_EQ(err.message, "unclosed delimiter");
}

// Printed source lexes back to the same tokens, spacing included.
TEST(Lexer, PrintSourceRoundTrips) {
  // Chosen for places where printing could fuse or split tokens: `1 . 0` must not come back as the
  // float `1.0`, and the spaced `# !` and `& &&` must keep their Joint and Alone marks.
  const char* inputs[] = {
      ("fn f<'a>(x: &'a mut T) -> Vec::<u8> { let y = x.0.1 + 1 .. 2; if a != b { } else { z }; "
       "m!{ # ! [ a ] } ; #[doc = \"d\"] s.await? } a = >> ; & &&"),
      "match x { A | B => { 1 }, _ => 2, } ::core::compile_error!{ \"m\" } [0; 3]",
      "1 . 0 1.0 .. = +",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    vxt::Lexed a = vxt::lex_or_fail(in);
    std::string printed = vx::text::print_source(a.toks);
    vxt::Lexed b = vxt::lex_or_fail(printed);
    // An empty difference means equal. The printed text is added to the failure because the trace
    // shows only the original input.
    EXPECT_EQ(vxt::token_diff(b.toks, a.toks), "") << printed;
  }
}

}  // namespace
