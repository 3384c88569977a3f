// A host that reads Rust source text into the engine's token model, with
// byte-offset spans; it serves vexil-expand, the tests, fuzzers and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/token.h"

namespace vx::text {

// Where a span points: byte offsets [start, end) into one of the texts.
struct SpanInfo {
  uint32_t source = 0;  // 0: the input text, 1: the attribute's arguments
  uint32_t start = 0;
  uint32_t end = 0;
};

// Span id i is spans[i]; id 0 is the call site.
struct SpanTable {
  std::vector<SpanInfo> spans{SpanInfo{}};
  SpanId add(uint32_t source, uint32_t start, uint32_t end) {
    spans.push_back(SpanInfo{source, start, end});
    return static_cast<SpanId>(spans.size() - 1);
  }
};

struct LexError {
  std::string message;
  uint32_t offset = 0;  // byte offset of the fault
};

// Lexes `text` as the compiler would hand it to a macro: doc comments become
// `#[doc = "..."]` attributes, a lifetime a Joint `'` and an identifier that
// both span the whole lifetime, and CRLF line ends LF (in literals and doc
// text too). Spans and error offsets are byte offsets into `text` as given.
// Identifiers keep their bytes: unlike the compiler, no NFC normalisation.
// Token origins are `origin_base` + pre-order index.
bool lex(std::string_view text, uint32_t source, uint32_t origin_base, TokenBuf& out,
         SpanTable& spans, LexError* err);

// Reads the C entry's answer (tokens/answer.h) back into trees, as the
// compiler's host does: origin records become copies of the input trees they
// name (`first`, then `second`, in pre-order), text records are lexed and take
// the call site's span. False, with the reason, when the answer is malformed.
bool read_answer(std::string_view bytes, const TokenBuf& first, const TokenBuf& second,
                 TokenBuf& out, std::string* why);

// Offset of the first byte that is not well-formed UTF-8, or the size.
size_t invalid_utf8_at(std::string_view s);

// One tree a line, two spaces per group depth:
//   Group <Parenthesis|Brace|Bracket|None> <span>
//   Ident <text> <span>
//   Punct <char> <Joint|Alone> <span>
//   Literal <source text as a JSON string> <span>
// <span> is `call` or `A..B` (`args:A..B` for source 1).
std::string dump_tokens(const TokenBuf& buf, const SpanTable& spans);
std::string dump_span(SpanId id, const SpanTable& spans);

// The tokens as readable Rust source.
std::string print_source(const TokenBuf& buf);

// Trees on one line, the way templates are written and tests compare them:
// one space between tokens and none after a Joint punct (`::` is one
// operator, `: :` two), invisible groups as `⟪ ⟫`. With `spans`, a tree whose
// span is not the call site is followed by `@` and the span (`a@0..1`), and
// a call-site group whose delimiters are not by `@delimiters`.
std::string print_tokens(const TokenBuf& buf, Range r, const SpanTable* spans = nullptr);

// The name of a delimiter in the dump: Parenthesis, Brace, Bracket, None.
const char* delim_name(Delim d);

}  // namespace vx::text
