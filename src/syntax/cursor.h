// Parse state shared by every grammar: a cheap copyable cursor over sibling
// trees, and the parser that holds the buffer, the first error and the first
// leftover token of a partly read group. Grammar functions return false on
// failure with the error stored in the parser; the first error wins, and no
// rule goes on after one, so a parse that succeeds has stored none.
#pragma once

#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// A proc macro cannot know the edition of its tokens, and 2015 code reaches
// it through a crate's `macro_rules!`: with the edition `Unknown` the words
// that later editions reserve read as identifiers wherever their keyword
// reading cannot apply, and the compiler reports a misuse in a newer edition
// itself, at the right span.
enum class Edition : uint8_t { E2015, E2018, E2021, E2024, Unknown };

struct SyntaxObserver;

// Deepest nesting of groups and sub-expressions the parser follows before it
// reports an error instead of risking the host's stack.
inline constexpr uint32_t kMaxDepth = 256;

struct Scope {
  SpanId span = kCallSite;  // the closing delimiter; the call site at the top level
  Delim delim = Delim::None;
};

// A position among sibling trees. Empty invisible groups are always skipped,
// so `pos < end` means a tree is left.
struct Cursor {
  uint32_t pos = 0;
  uint32_t end = 0;
  Scope scope;
};

struct Parser {
  explicit Parser(const TokenBuf& b, Edition e = Edition::Unknown) : buf(b), edition(e) {}

  const TokenBuf& buf;
  Edition edition;
  bool failed = false;
  ParseError error;
  bool has_leftover = false;
  uint32_t leftover = 0;
  Delim leftover_delim = Delim::None;
  uint32_t depth = 0;
  SyntaxObserver* observer = nullptr;  // tools only; see syntax/observer.h
};

// --- movement -------------------------------------------------------------
Cursor top_cursor(const Parser& p);
Cursor cursor_over(const Parser& p, Range r, Scope scope);
void settle(const Parser& p, Cursor& c);  // skip empty invisible groups
inline bool at_end(const Cursor& c) { return c.pos >= c.end; }
inline const Token* peek(const Parser& p, const Cursor& c) {
  return c.pos < c.end ? &p.buf.toks[c.pos] : nullptr;
}
void bump(const Parser& p, Cursor& c);
// The cursor after the next tree.
inline Cursor next_of(const Parser& p, const Cursor& c) {
  Cursor d = c;
  bump(p, d);
  return d;
}
// The tree after the next one, or null.
inline const Token* peek2(const Parser& p, const Cursor& c) { return peek(p, next_of(p, c)); }
// Cursor over a group's contents (the group at `c.pos`).
Cursor enter(const Parser& p, const Cursor& c);
// Notes the first unread token of a group whose contents were read in part.
void leave(Parser& p, const Cursor& inner);

// --- token tests ------------------------------------------------------------
// Each test of a text has a form for literals, which passes one pointer
// (tokens/containers.h says why).

// One punctuation character, whatever its spacing.
inline bool peek_punct_char(const Parser& p, const Cursor& c, char ch) {
  const Token* t = peek(p, c);
  return t && t->kind == TokKind::Punct && t->ch == ch;
}
// An invisible group with nothing visible inside: it prints as nothing.
bool is_empty_invisible(const TokenBuf& buf, uint32_t i);
// The characters of `op` in a row, joined: true at the start of a longer
// operator too (`=` on `==`). For characters that never join, and where an
// operator is meant to split, as the `>>` that closes two generic lists;
// is_op tests the whole operator.
bool peek_punct(const Parser& p, const Cursor& c, StringView op);
inline bool peek_punct(const Parser& p, const Cursor& c, const char* op) {
  return peek_punct(p, c, StringView(op));
}
bool eat_punct(const Parser& p, Cursor& c, StringView op);
inline bool eat_punct(const Parser& p, Cursor& c, const char* op) {
  return eat_punct(p, c, StringView(op));
}
// The operator at the cursor, by longest match as the compiler's lexer joins
// punctuation (`<<=` before `<<` before `<`); empty when no punctuation is
// next. `=>`, `->`, `::` and `...` count too, so that their first character
// is never taken for an operator of its own.
StringView peek_op(const Parser& p, const Cursor& c);
// The whole operator here is exactly `op`: `=` is not the start of `==` or
// `=>`. Callers name operators by literals only, so these take just the form
// for literals.
// Its first character is tested first: most tokens are not the operator, and
// need no look through the joined ones.
inline bool is_op(const Parser& p, const Cursor& c, const char* op) {
  return peek_punct_char(p, c, op[0]) && peek_op(p, c) == op;
}
bool eat_op(const Parser& p, Cursor& c, const char* op);
// Reads the whole operator `op` or fails with "expected `op`" as expect_punct
// does, at the first character of whatever operator stands there.
bool expect_op(Parser& p, Cursor& c, const char* op);
// Reads `op` or fails with "expected `op`" by the required-punctuation rule.
bool expect_punct(Parser& p, Cursor& c, StringView op);
inline bool expect_punct(Parser& p, Cursor& c, const char* op) {
  return expect_punct(p, c, StringView(op));
}
// True for an identifier of exactly this text (raw identifiers never match).
bool peek_ident(const Parser& p, const Cursor& c, StringView word);
inline bool peek_ident(const Parser& p, const Cursor& c, const char* word) {
  return peek_ident(p, c, StringView(word));
}
bool eat_ident(const Parser& p, Cursor& c, StringView word);
inline bool eat_ident(const Parser& p, Cursor& c, const char* word) {
  return eat_ident(p, c, StringView(word));
}
// Reads the word, always a literal, or fails with "expected `word`".
bool expect_ident(Parser& p, Cursor& c, const char* word);
inline bool peek_kind(const Parser& p, const Cursor& c, TokKind k) {
  const Token* t = peek(p, c);
  return t && t->kind == k;
}
inline bool peek_literal(const Parser& p, const Cursor& c) {
  return peek_kind(p, c, TokKind::Literal);
}
// A literal, or `-` and a literal: what a pattern or a const argument may
// hold without a block.
bool peek_signed_literal(const Parser& p, const Cursor& c);
bool eat_signed_literal(const Parser& p, Cursor& c);
// A lifetime or label: `'` followed by an identifier.
bool peek_lifetime(const Parser& p, const Cursor& c);
bool eat_lifetime(const Parser& p, Cursor& c);
bool peek_group(const Parser& p, const Cursor& c, Delim d);
// Whether a group of `d` is next, failing with "expected `{`" (or `(`, `[`)
// otherwise; the caller enters it.
bool expect_group(Parser& p, const Cursor& c, Delim d);
// Rust keywords reserved in this edition: such words are no plain identifiers.
// With the edition unknown only those of every edition are.
bool is_keyword(StringView word, Edition e);
// The next token is an identifier that is not a reserved keyword.
bool peek_plain_ident(const Parser& p, const Cursor& c);

// --- errors -----------------------------------------------------------------
// Error at the parse position; "unexpected end of input, " is prefixed at the
// end of a scope. Always returns false.
bool fail_here(Parser& p, const Cursor& c, StringView msg);
inline bool fail_here(Parser& p, const Cursor& c, const char* msg) {
  return fail_here(p, c, StringView(msg));
}
// "expected A or B" / "expected one of: A, B, C", for two names or more.
bool fail_expected(Parser& p, const Cursor& c, const StringView* names, size_t n);
bool fail_at(Parser& p, SpanId span, StringView msg);
// The span an error at the parse position gets.
SpanId here_span(const Parser& p, const Cursor& c);

// --- lists ----------------------------------------------------------------
// One element of a comma-separated list; `ctx` is the caller's.
using ListElement = bool (*)(Parser& p, Cursor& c, void* ctx);
// Elements separated by `,`, a trailing `,` allowed, up to the end of `in`.
// An element that must be last ends the list with `end_list`.
bool parse_comma_separated(Parser& p, Cursor& in, ListElement each, void* ctx = nullptr);
// The same over the contents of the delimited group at `c`, then past it.
bool parse_comma_group(Parser& p, Cursor& c, ListElement each, void* ctx = nullptr);
// Ends a list at the cursor: whatever is left of the group is a leftover.
void end_list(Parser& p, Cursor& in);

// Counts one level of nesting; fails when kMaxDepth is passed.
class DepthGuard {
 public:
  DepthGuard(Parser& p, const Cursor& c);
  ~DepthGuard() { --p_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  Parser& p_;
  bool ok_;
};

// --- the whole input ----------------------------------------------------
// After a parse that was to read all of `c`: a group read in part is an
// error first, then any tree left at `c`.
bool reject_leftover(Parser& p, const Cursor& c);
// Runs `parse` over the whole input into `record`, then rejects what it
// leaves. Each family passes its own record type; the leftover rules are all
// in reject_leftover.
template <class Record>
inline bool parse_whole_input(Parser& p, bool (*parse)(Parser&, Cursor&, Record*),
                              Record* record) {
  Cursor c = top_cursor(p);
  return parse(p, c, record) && reject_leftover(p, c);
}

}  // namespace vx
