// Helpers shared by the C++ tests: lex marked text, expand it or parse it by
// one rule, and compare the result with Rust text, a token line or the place
// an error must land.
//
// Test texts are Rust source with two kinds of marks, in characters that Rust
// source holds only inside literals and comments:
//   ⟪ ⟫  an invisible group, what a user's macro_rules! hands on for a
//        `$e:expr`, `$t:ty` or `$s:stmt` fragment; they stay in the text as
//        the group's delimiters, so a span over the group shows them.
//   ⟦ ⟧  where an error must land, removed before lexing. One pair: the
//        error starts and ends at exactly that span. Two pairs: it starts at
//        the first and ends at the second. An empty pair `⟦⟧`, written at the
//        end, stands for the call site, where the end of the input is reported.
//   EXPECT_TRUE(vxt::fails_with("join", "a ⟦b⟧", "expected `,`"));
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "syntax/examples.h"
#include "syntax/syntax.h"
#include "text_host.h"
#include "tokens/token.h"

namespace vx {
// Readable names in assertion output, taken from the enumerators themselves.
void PrintTo(TokKind k, std::ostream* os);
void PrintTo(Delim d, std::ostream* os);
void PrintTo(Spacing s, std::ostream* os);
void PrintTo(ExprKind k, std::ostream* os);
void PrintTo(StmtKind k, std::ostream* os);
void PrintTo(Rule r, std::ostream* os);
}  // namespace vx

namespace vxt {

// One ⟦⟧ pair: byte offsets into the text of `source` (0 input, 1 arguments).
struct Mark {
  uint32_t source = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  bool call_site() const { return start == end; }
};

struct Lexed {
  std::string text;  // as lexed: without ⟦⟧, with ⟪⟫
  std::vector<Mark> marks;
  vx::TokenBuf toks;
  vx::text::SpanTable spans;

  // The source text a span covers; "<call>" for the call site.
  std::string text_of(vx::SpanId span) const;
  // The source text from the first tree of `r` to the end of its last.
  std::string text_over(vx::Range r) const;
};

// `s` `n` times over, for inputs of hostile size.
std::string repeat(std::string_view s, size_t n);

// Lexes marked `text` as source 0; a lex error or a stray mark fails the
// current test.
Lexed lex_or_fail(std::string_view text);
// The dump of plain `text`, or "error at N: message" when it does not lex.
std::string lex_dump(std::string_view text);

// One line of trees, as vx::text::print_tokens writes them.
std::string tokens_of(const vx::TokenBuf& b);
// The line of the trees that Rust `text` (marks allowed) lexes to.
std::string tokens_of(std::string_view text);

// One expansion of marked text, with everything needed to look at its spans.
struct Expansion {
  std::string input_text;
  std::string args_text;
  std::vector<Mark> marks;  // those of the arguments first
  vx::text::SpanTable spans;
  vx::TokenBuf input, args, out;
  bool lexed = false;

  // The source text a span covers; "<call>" for the call site.
  std::string text_of(vx::SpanId span) const;
  // `text_of` the span of every output token whose text (or punct char) is
  // `tok`, in order: a compact way to check where chosen tokens point.
  std::vector<std::string> spans_of(std::string_view tok) const;
};

// `macro` is a registered or short name; `args` is for the test attribute.
// Fails the current test when the macro is unknown or the text does not lex.
Expansion expand_text(std::string_view macro, std::string_view input,
                      std::string_view args = "");
// The expansion in the dump format.
std::string expand_dump(std::string_view macro, std::string_view input,
                        std::string_view args = "");
// The expansion on one line, spans marked (vx::text::print_tokens).
std::string expand_tokens(std::string_view macro, std::string_view input,
                          std::string_view args = "");

// Token-for-token comparison of kind, text, delimiter and (unless told
// otherwise) spacing; spans are ignored. Empty when equal, else where and how
// the two first differ.
std::string token_diff(const vx::TokenBuf& actual, const vx::TokenBuf& expected,
                       bool check_spacing = true);
// As token_diff with spacing, and also every tree's size, span, origin and
// (for groups) delimiter spans: the two buffers are the same to the last field.
std::string exact_diff(const vx::TokenBuf& actual, const vx::TokenBuf& expected);

// Whether `macro` expands `input` to the tokens of the Rust text `expected`.
// The expected text is lexed the way the compiler would, so two puncts that
// are Alone in the output need a space between them (`<'_> |`, not `<'_>|`).
//   EXPECT_TRUE(vxt::expands_to("join", "a, b", "{ ... }"));
::testing::AssertionResult expands_to(std::string_view macro, std::string_view input,
                                      std::string_view expected, std::string_view args = "",
                                      bool check_spacing = true);

// One `::core::compile_error!{ "..." }` of an output.
struct CompileError {
  std::string message;     // the literal's value, unescaped
  std::string start;       // text_of(start span), "<call>" at the call site
  std::string end;         // text_of(end span)
  vx::SpanId start_span = 0;
  vx::SpanId end_span = 0;
};

// The errors an output consists of; empty when the output is not made only of
// compile-error invocations of the exact shape.
std::vector<CompileError> compile_errors(const Expansion& e);

// Whether the output of `e` is exactly one compile error with this message,
// landing where the ⟦⟧ marks of its texts say.
::testing::AssertionResult reports(const Expansion& e, std::string_view message);
// Whether `macro` on marked `input` (and `args`) reports exactly that.
::testing::AssertionResult fails_with(std::string_view macro, std::string_view input,
                                      std::string_view message, std::string_view args = "");

// --- the grammar, one rule at a time ------------------------------------

using vx::Rule;

// What one rule made of a text.
struct Parsed {
  Lexed src;
  bool ok = false;
  uint32_t read = 0;  // trees read, for a prefix parse
  vx::Node node;
  vx::ParseError error;  // when !ok

  // The source text read (prefix parse) or "error: message".
  std::string read_text() const;
  // Each statement of a Block as "kind: source text".
  std::vector<std::string> stmt_texts() const;
};

// Reads the whole of marked `text` by `rule`, as an expansion reads its
// input: what is left over is an error.
Parsed parse_whole(Rule rule, std::string_view text, vx::Edition edition = vx::Edition::E2021);
// Reads one `rule` from the start of `text` and leaves the rest.
Parsed parse_prefix(Rule rule, std::string_view text);
// Lexes marked `text` into `r.src`; false (the test failed) when it does not lex.
bool lex_into(Parsed& r, std::string_view text);
// The parser's error into `r`, when the parse failed.
void keep_error(Parsed& r, const vx::Parser& p);
// The whole of `text` by a family's own record parser.
template <class Record>
Parsed parse_record(std::string_view text, bool (*parse)(vx::Parser&, vx::Cursor&, Record*),
                    Record* record) {
  Parsed r;
  if (!lex_into(r, text)) return r;
  vx::Parser p(r.src.toks);
  r.ok = vx::parse_whole_input(p, parse, record);
  r.read = r.src.toks.size();
  keep_error(r, p);
  return r;
}
// Whether reading `text` whole by `rule` fails with `message`, landing where
// the ⟦⟧ marks of `text` say.
::testing::AssertionResult parse_fails(Rule rule, std::string_view text, std::string_view message);

}  // namespace vxt
