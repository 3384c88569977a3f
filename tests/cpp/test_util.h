// Helpers shared by the C++ tests: lex text, expand it, and compare the
// result with Rust text or a token dump.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "text_host.h"
#include "tokens/token.h"

namespace vxt {

struct Lexed {
  vx::TokenBuf toks;
  vx::text::SpanTable spans;
};

// Lexes `text` as source 0; a lex error fails the current test.
Lexed lex_or_fail(std::string_view text);
// The dump of `text`, or "error at N: message" when it does not lex.
std::string lex_dump(std::string_view text);

// One expansion of text, with everything needed to look at its spans.
struct Expansion {
  std::string input_text;
  std::string args_text;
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
// The expansion as readable Rust source.
std::string expand_source(std::string_view macro, std::string_view input,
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

// Whether `macro` on `input` reports exactly one error with this message,
// starting at the text `start` and ending at `end` (as `text_of` gives them).
::testing::AssertionResult fails_with(std::string_view macro, std::string_view input,
                                      std::string_view message, std::string_view start,
                                      std::string_view end, std::string_view args = "");

}  // namespace vxt
