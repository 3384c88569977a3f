// The engine's token model: one flat buffer of token trees in pre-order.
// A group is followed by its contents; `skip` jumps to its next sibling, so a
// syntax node is just a range of sibling indexes and splicing it is a copy.
#pragma once

#include "tokens/containers.h"

namespace vx {

// Spans are opaque ids into the host's span table; 0 is the call site.
using SpanId = uint32_t;
inline constexpr SpanId kCallSite = 0;
inline constexpr uint32_t kNoOrigin = 0xFFFFFFFFu;

enum class TokKind : uint8_t { Group, Ident, Punct, Literal };
enum class Delim : uint8_t { Paren, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

// A tagged record: `kind` says which fields mean something. Ident and Literal
// tokens use `text`/`len`, groups `delim`/`open`/`close`, puncts `ch`/`spacing`;
// the text and the delimiter spans share storage, so read only your kind's.
// Every kind has `skip`, `span` and `origin`. Kept small because a large
// expansion spends much of its time on fresh pages of the output buffer.
struct Token {
  TokKind kind = TokKind::Punct;
  Delim delim = Delim::None;          // Group
  Spacing spacing = Spacing::Alone;   // Punct
  char ch = 0;                        // Punct
  union {
    uint32_t text = 0;                // Ident/Literal: offset into TokenBuf::text
    SpanId open;                      // Group: opening delimiter
  };
  union {
    uint32_t len = 0;                 // Ident/Literal
    SpanId close;                     // Group: closing delimiter
  };
  uint32_t skip = 1;                  // trees in this subtree, itself included
  SpanId span = kCallSite;            // the whole tree (a group: open to close)
  uint32_t origin = kNoOrigin;        // the input tree this is a verbatim copy of
};
static_assert(sizeof(Token) == 24);

// The characters a compiler Punct can hold; anything else could not go back.
// host/rustc/tables.rs holds the Rust host's copy, tests/e2e/tests/host_tables.rs
// ties the two.
inline constexpr char kPunctChars[] = "=<>!~+-*/%^&|@.,;:#$?'";
bool is_punct_char(char c);

// Rust's multi-character operators, the three-character ones first, so that
// the first one that matches at a position is the longest, as the compiler's
// lexer joins punctuation. Templates are split by it, and the parser reads
// operators by it.
inline constexpr StringView kJoinedOperators[] = {
    "...", "..=", "<<=", ">>=",
    "::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "..", "<<", ">>",
    "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=",
};

// Half-open range of sibling token indexes.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin == end; }
};

struct TokenBuf {
  Vec<Token> toks;
  String text;
  // A fault of the engine met while writing this buffer, such as a template
  // naming an unknown placeholder; never bad input. The entry reports it in
  // place of the tokens, which are then incomplete.
  String fault;

  uint32_t size() const { return static_cast<uint32_t>(toks.size()); }
  const Token& operator[](uint32_t i) const { return toks[i]; }
  // The text of an Ident or Literal; empty for the other kinds.
  StringView str(const Token& t) const {
    if (t.kind != TokKind::Ident && t.kind != TokKind::Literal) return {};
    return {text.data() + t.text, t.len};
  }
  StringView str(uint32_t i) const { return str(toks[i]); }
  // Number of top-level trees [0, size()).
  uint32_t count_trees(Range r) const;
  bool is_ident(uint32_t i, StringView s) const {
    return toks[i].kind == TokKind::Ident && str(i) == s;
  }
  // Index of the last tree in a non-empty sibling range, passing over those
  // `skip` is true of (`r.begin` when it is true of all).
  uint32_t last_tree(Range r, bool (*skip)(const TokenBuf&, uint32_t) = nullptr) const;
  void clear() {
    toks.clear();
    text.clear();
    fault.clear();
  }
};

// Appends tokens to a buffer, keeping group sizes right.
class Builder {
 public:
  explicit Builder(TokenBuf& out) : out_(out) {}

  SpanId span = kCallSite;  // span of tokens written without an explicit one

  void ident(StringView text) { ident(text, span); }
  void ident(StringView text, SpanId s);
  void punct(char c, Spacing sp) { punct(c, sp, span); }
  void punct(char c, Spacing sp, SpanId s);
  // A literal from its source text; the host lexes it.
  void literal(StringView text) { literal(text, span); }
  void literal(StringView text, SpanId s);
  void unsuffixed(uint64_t value);
  // A string literal whose value is `value`, escaped as Rust requires.
  void string_literal(StringView value);
  void open(Delim d) { open(d, span, span, span); }
  void open(Delim d, SpanId whole, SpanId open, SpanId close);
  void close();
  // Copies whole trees of `src` verbatim (spans, text and origins kept).
  void splice(const TokenBuf& src, Range r);
  // `prefix` followed by `index` in decimal, e.g. `_fut12`.
  void indexed_ident(StringView prefix, uint32_t index);
  // Records a fault of the engine in the output; the first one counts.
  void fault(StringView what);
  uint32_t size() const { return out_.size(); }

 private:
  uint32_t push_text(StringView s);
  TokenBuf& out_;
  Vec<uint32_t> stack_;
};

// What an expansion reserves for its output beyond a copy of its input: a
// fixed part plus a part per operand or arm, so that a large expansion sizes
// its buffers once instead of growing them by doubling into fresh memory.
struct OutputSize {
  uint32_t trees;
  uint32_t text;  // bytes of identifier and literal text
};
void reserve_output(TokenBuf& out, const TokenBuf& input, OutputSize fixed, OutputSize per_item,
                    size_t items);

// Decimal name such as `_fut12`, held inline so that forming it allocates nothing.
struct IndexedName {
  char buf[32];
  uint8_t len;
  IndexedName(StringView prefix, uint32_t index);
  StringView view() const { return {buf, len}; }
};

// One placeholder value of a template.
struct Arg {
  enum Kind : uint8_t { Trees, Ident, Empty };
  StringView name;
  Kind kind = Empty;
  const TokenBuf* buf = nullptr;  // Trees
  Range range;                    // Trees
  StringView text;                // Ident
  SpanId span = kCallSite;        // Ident

  static Arg trees(const char* name, const TokenBuf& buf, Range r) {
    Arg a;
    a.name = name;
    set(a.kind, Trees);
    a.buf = &buf;
    a.range = r;
    return a;
  }
  static Arg all(const char* name, const TokenBuf& buf) {
    return trees(name, buf, Range{0, buf.size()});
  }
  static Arg ident(const char* name, StringView text, SpanId span) {
    Arg a;
    a.name = name;
    set(a.kind, Ident);
    a.text = text;
    a.span = span;
    return a;
  }
};

// Writes template text as tokens: identifiers, numbers, "strings", `'_`,
// groups (which may open in one call and close in a later one) and
// punctuation. Adjacent punctuation splits by longest match into Rust's
// operators (`&&`, `..=`, `>>=`, ...), as the compiler's lexer reads it: Joint
// inside an operator, Alone at its end; `'` is always Joint, since it only
// begins a lifetime. `$name` is replaced by the argument of that name.
void tpl(Builder& b, StringView text, const Arg* args, size_t nargs);
inline void tpl(Builder& b, StringView text) { tpl(b, text, nullptr, 0); }
// The engine's templates are literals, passed as one pointer
// (tokens/containers.h says why).
inline void tpl(Builder& b, const char* text) { tpl(b, StringView(text), nullptr, 0); }
template <size_t N>
inline void tpl(Builder& b, const char* text, const Arg (&args)[N]) {
  tpl(b, StringView(text), args, N);
}

}  // namespace vx
