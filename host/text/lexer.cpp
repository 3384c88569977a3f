// Rust source text to the engine's token model, the way the compiler would
// hand it to a macro. One forward pass with an explicit stack of open groups,
// so depth costs heap, never the call stack. Like the compiler, it lexes the
// text with CRLF line ends turned into LF, but its spans index the text as
// given, so that a tool can point into the file on disk.
#include <cstring>
#include <string>
#include <vector>

#include "text_host.h"

namespace vx::text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Any non-ASCII byte counts as an identifier character: the compiler checks
// XID itself, and this host only needs to keep such words whole.
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_ident_continue(char c) { return is_ident_start(c) || is_digit(c); }

size_t utf8_len(char lead) {
  auto c = static_cast<unsigned char>(lead);
  if (c < 0x80) return 1;
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  return 2;
}

struct OpenGroup {
  uint32_t tok;
  Delim delim;
  uint32_t offset;
  SpanId close;
};

enum class Quote : uint8_t { Char, Byte, Str, ByteStr, CStr };

// Offsets in CRLF-normalised text back to offsets in the text as given.
// Queries come almost in order, so a cursor makes the whole pass linear.
struct OffsetMap {
  const std::vector<uint32_t>* dropped = nullptr;  // normalised offsets of LFs that lost a CR
  size_t k = 0;                                    // entries below the last query

  uint32_t operator()(size_t at) {
    if (!dropped) return static_cast<uint32_t>(at);
    const std::vector<uint32_t>& d = *dropped;
    while (k < d.size() && d[k] < at) ++k;
    while (k > 0 && d[k - 1] >= at) --k;
    return static_cast<uint32_t>(at + k);
  }
};

struct Lexer {
  std::string_view s;
  uint32_t source;
  uint32_t origin_base;
  TokenBuf& out;
  SpanTable& spans;
  LexError* err;
  OffsetMap given;
  std::vector<OpenGroup> stack;
  size_t n;

  bool fail(size_t at, std::string msg) {
    if (err) {
      err->message = std::move(msg);
      err->offset = given(at);
    }
    return false;
  }

  SpanId span(size_t a, size_t b) {
    const uint32_t start = given(a);
    return spans.add(source, start, given(b));
  }

  Token& push(TokKind k, SpanId sp) {
    Token t;
    t.kind = k;
    t.span = sp;
    t.origin = origin_base + out.size();
    out.toks.push_back(t);
    return out.toks.back();
  }

  void push_text(TokKind k, size_t a, size_t b, SpanId sp) {
    Token& t = push(k, sp);
    t.text = static_cast<uint32_t>(out.text.size());
    t.len = static_cast<uint32_t>(b - a);
    out.text.append(s.data() + a, b - a);
  }

  void push_punct(char c, Spacing sp, SpanId id) {
    Token& t = push(TokKind::Punct, id);
    t.ch = c;
    t.spacing = sp;
  }

  // Length of a Unicode Pattern_White_Space sequence at i, 0 when none.
  size_t unicode_space(size_t i) const {
    auto b = [&](size_t k) { return i + k < n ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (b(0) == 0xC2 && b(1) == 0x85) return 2;
    if (b(0) == 0xE2 && b(1) == 0x80 &&
        (b(2) == 0x8E || b(2) == 0x8F || b(2) == 0xA8 || b(2) == 0xA9))
      return 3;
    return 0;
  }

  // U+FEFF past the start of the text: no identifier character to the compiler.
  bool is_bom(size_t i) const { return s.substr(i, 3) == "\xEF\xBB\xBF"; }

  size_t eat_ident(size_t i) const {
    while (i < n && is_ident_continue(s[i]) && unicode_space(i) == 0 && !is_bom(i)) ++i;
    return i;
  }

  // A literal may carry an identifier suffix (`u8`, `f32`, or any word).
  size_t eat_suffix(size_t i) const {
    if (i < n && is_ident_start(s[i])) return eat_ident(i);
    return i;
  }

  // Escape after a backslash at `i`; returns the index past it, or 0 on error.
  size_t escape(size_t i, Quote q) {
    if (i + 1 >= n) return fail(i, "unterminated escape"), 0;
    const char c = s[i + 1];
    const bool bytes = q == Quote::Byte || q == Quote::ByteStr;
    switch (c) {
      case 'n': case 'r': case 't': case '\\': case '0': case '\'': case '"':
        return i + 2;
      case 'x': {
        if (i + 3 >= n || !is_hex(s[i + 2]) || !is_hex(s[i + 3]))
          return fail(i, "numeric character escape is too short"), 0;
        if (!bytes && q != Quote::CStr && s[i + 2] > '7')
          return fail(i, "out of range hex escape: must be a character in the range [\\x00-\\x7f]"), 0;
        return i + 4;
      }
      case 'u': {
        if (bytes) return fail(i, "unicode escape in byte string"), 0;
        size_t j = i + 2;
        if (j >= n || s[j] != '{') return fail(i, "incorrect unicode escape sequence"), 0;
        ++j;
        uint32_t value = 0;
        int digits = 0;
        if (j < n && s[j] == '_') return fail(i, "invalid start of unicode escape: `_`"), 0;
        while (j < n && (is_hex(s[j]) || s[j] == '_')) {
          if (s[j] != '_') {
            if (++digits > 6) return fail(i, "overlong unicode escape"), 0;
            const char h = s[j];
            value = value * 16 + static_cast<uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          ++j;
        }
        if (j >= n || s[j] != '}') return fail(i, "unterminated unicode escape"), 0;
        if (digits == 0) return fail(i, "empty unicode escape"), 0;
        if (value > 0x10FFFF) return fail(i, "invalid unicode character escape"), 0;
        if (value >= 0xD800 && value <= 0xDFFF)
          return fail(i, "invalid unicode character escape: surrogates are no characters"), 0;
        return j + 1;
      }
      default: {
        std::string msg = "unknown character escape: `";
        msg.append(s.data() + i + 1, utf8_len(c) < n - i - 1 ? utf8_len(c) : n - i - 1);
        return fail(i, msg + "`"), 0;
      }
    }
  }

  // A quoted literal whose opening quote is at `q_at`; the token starts at `start`.
  bool quoted(size_t start, size_t q_at, Quote q, size_t* end) {
    const char quote = s[q_at];
    const bool is_char = q == Quote::Char || q == Quote::Byte;
    const bool ascii_only = q == Quote::Byte || q == Quote::ByteStr;
    size_t i = q_at + 1;
    size_t chars = 0;
    while (true) {
      if (i >= n || (is_char && s[i] == '\n'))
        return fail(start, is_char ? "unterminated character literal"
                                   : "unterminated double quote string");
      const char c = s[i];
      if (c == quote) break;
      if (c == '\\') {
        if (!is_char && i + 1 < n && s[i + 1] == '\n') {
          i += 1;  // line continuation: the whitespace that follows is skipped by the compiler
          continue;
        }
        i = escape(i, q);
        if (i == 0) return false;
      } else {
        if (ascii_only && static_cast<unsigned char>(c) >= 0x80)
          return fail(i, q == Quote::Byte ? "non-ASCII character in byte literal"
                                          : "non-ASCII character in byte string literal");
        if (is_char && (c == '\t' || c == '\r'))
          return fail(i, "character constant must be escaped");
        // Only a CR that was not part of a CRLF is left by now.
        if (c == '\r') return fail(i, "bare CR not allowed in string, use \\r instead");
        i += utf8_len(c);
      }
      ++chars;
    }
    if (is_char) {
      if (chars == 0) return fail(start, "empty character literal");
      if (chars > 1) return fail(start, "character literal may only contain one codepoint");
    }
    *end = eat_suffix(i + 1);
    return true;
  }

  // `r"..."`, `r#"..."#` and so on; `hash_at` is the index after the prefix letters.
  bool raw_string(size_t start, size_t hash_at, bool ascii_only, size_t* end) {
    size_t i = hash_at;
    while (i < n && s[i] == '#') ++i;
    const size_t hashes = i - hash_at;
    if (hashes > 255) return fail(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    if (i >= n || s[i] != '"')
      return fail(i, "found invalid character; only `#` is allowed in raw string delimitation");
    ++i;
    while (true) {
      const void* q = i < n ? std::memchr(s.data() + i, '"', n - i) : nullptr;
      if (!q) return fail(start, "unterminated raw string");
      const size_t quote_at = static_cast<size_t>(static_cast<const char*>(q) - s.data());
      for (size_t k = i; k < quote_at; ++k) {
        if (s[k] == '\r') return fail(k, "bare CR not allowed in raw string");
        if (ascii_only && static_cast<unsigned char>(s[k]) >= 0x80)
          return fail(k, "non-ASCII character in raw byte string literal");
      }
      i = quote_at + 1;
      size_t k = 0;
      while (k < hashes && i + k < n && s[i + k] == '#') ++k;
      if (k == hashes) {
        i += k;
        break;
      }
    }
    *end = eat_suffix(i);
    return true;
  }

  bool number(size_t start, size_t* end) {
    size_t i = start;
    int base = 10;
    if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'o' || s[i + 1] == 'b')) {
      base = s[i + 1] == 'x' ? 16 : s[i + 1] == 'o' ? 8 : 2;
      i += 2;
      size_t digits = 0;
      while (i < n && (s[i] == '_' || (base == 16 ? is_hex(s[i]) : is_digit(s[i])))) {
        if (s[i] != '_') {
          if (base != 16 && s[i] - '0' >= base)
            return fail(i, "invalid digit for a base " + std::to_string(base) + " literal");
          ++digits;
        }
        ++i;
      }
      if (digits == 0) return fail(start, "no valid digits found for number");
    } else {
      while (i < n && (is_digit(s[i]) || s[i] == '_')) ++i;
    }
    bool is_float = false;
    if (i < n && s[i] == '.' && (i + 1 >= n || (s[i + 1] != '.' && !is_ident_start(s[i + 1])))) {
      is_float = true;
      ++i;
      if (i < n && is_digit(s[i])) {
        while (i < n && (is_digit(s[i]) || s[i] == '_')) ++i;
        if (size_t e = exponent(i)) i = e;
      }
    } else if (base != 16) {
      if (size_t e = exponent(i)) {
        is_float = true;
        i = e;
      }
    }
    if (is_float && base != 10)
      return fail(start, std::string(base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary") +
                             " float literal is not supported");
    *end = eat_suffix(i);
    return true;
  }

  // End of an exponent at `i`, or 0. Only `e` with a digit after it (past a
  // sign and underscores) is one: `1e10` is a float, `1em` is `1` with the
  // suffix `em`.
  size_t exponent(size_t i) const {
    if (i >= n || (s[i] != 'e' && s[i] != 'E')) return 0;
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    while (j < n && s[j] == '_') ++j;
    if (j >= n || !is_digit(s[j])) return 0;
    while (j < n && (is_digit(s[j]) || s[j] == '_')) ++j;
    return j;
  }

  // `#[doc = "..."]` or `#![doc = "..."]`, every token at the comment's span.
  void doc(bool inner, size_t a, size_t b, size_t text_a, size_t text_b) {
    const SpanId sp = span(a, b);
    push_punct('#', Spacing::Alone, sp);
    if (inner) push_punct('!', Spacing::Alone, sp);
    const uint32_t g = out.size();
    Token& grp = push(TokKind::Group, sp);
    grp.delim = Delim::Bracket;
    grp.open = sp;
    grp.close = sp;
    static constexpr char kDoc[] = "doc";
    Token& id = push(TokKind::Ident, sp);
    id.text = static_cast<uint32_t>(out.text.size());
    id.len = 3;
    out.text.append(kDoc, 3);
    push_punct('=', Spacing::Alone, sp);
    Token& lit = push(TokKind::Literal, sp);
    lit.text = static_cast<uint32_t>(out.text.size());
    out.text.push_back('"');
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = text_a; i < text_b; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      switch (c) {
        case '\t': out.text += "\\t"; break;
        case '\n': out.text += "\\n"; break;
        case '\\': out.text += "\\\\"; break;
        case '\'': out.text += "\\'"; break;
        case '"': out.text += "\\\""; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out.text += "\\u{";
            if (c >= 16) out.text.push_back(kHex[c >> 4]);
            out.text.push_back(kHex[c & 15]);
            out.text.push_back('}');
          } else {
            out.text.push_back(static_cast<char>(c));
          }
      }
    }
    out.text.push_back('"');
    out.toks.back().len = static_cast<uint32_t>(out.text.size() - out.toks.back().text);
    out.toks[g].skip = out.size() - g;
  }

  // A comment at `i` (`//` or `/*`); returns the index past it, or 0 on error.
  size_t comment(size_t i) {
    const size_t start = i;
    if (s[i + 1] == '/') {
      const void* nl = std::memchr(s.data() + i, '\n', n - i);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s.data()) : n;
      const bool outer = i + 2 < n && s[i + 2] == '/' && !(i + 3 < n && s[i + 3] == '/');
      const bool inner = i + 2 < n && s[i + 2] == '!';
      if (outer || inner) {
        if (!no_bare_cr(start + 3, end, "bare CR not allowed in doc-comment")) return 0;
        doc(inner, start, end, start + 3, end);
      }
      return end;
    }
    size_t depth = 1;
    size_t j = i + 2;
    while (depth > 0) {
      if (j + 1 >= n) return fail(start, "unterminated block comment"), 0;
      if (s[j] == '/' && s[j + 1] == '*') {
        ++depth;
        j += 2;
      } else if (s[j] == '*' && s[j + 1] == '/') {
        --depth;
        j += 2;
      } else {
        ++j;
      }
    }
    // `/**/` and `/***...` are plain comments.
    const bool outer = s[i + 2] == '*' && j - i > 4 && s[i + 3] != '*';
    const bool inner = s[i + 2] == '!';
    if (outer || inner) {
      if (!no_bare_cr(start + 3, j - 2, "bare CR not allowed in block doc-comment")) return 0;
      doc(inner, start, j, start + 3, j - 2);
    }
    return j;
  }

  // Doc text becomes a string literal, where a lone CR has no place.
  bool no_bare_cr(size_t a, size_t b, const char* msg) {
    const void* cr = a < b ? std::memchr(s.data() + a, '\r', b - a) : nullptr;
    return !cr || fail(static_cast<size_t>(static_cast<const char*>(cr) - s.data()), msg);
  }

  void open(Delim d, size_t i) {
    const SpanId whole = span(i, i + 1);
    const SpanId o = span(i, i + 1);
    const SpanId c = span(i, i + 1);
    const uint32_t g = out.size();
    Token& t = push(TokKind::Group, whole);
    t.delim = d;
    t.open = o;
    t.close = c;
    stack.push_back(OpenGroup{g, d, static_cast<uint32_t>(i), c});
  }

  bool close(Delim d, size_t i) {
    static const char kClose[] = ")}]";
    const char ch = kClose[static_cast<int>(d)];
    if (stack.empty())
      return fail(i, std::string("unexpected closing delimiter: `") + ch + "`");
    const OpenGroup g = stack.back();
    if (g.delim != d)
      return fail(i, std::string("mismatched closing delimiter: `") + ch + "`, the group opened at " +
                         std::to_string(given(g.offset)) + " needs `" +
                         kClose[static_cast<int>(g.delim)] + "`");
    stack.pop_back();
    Token& t = out.toks[g.tok];
    t.skip = out.size() - g.tok;
    const uint32_t at = given(i);
    spans.spans[t.span].end = at + 1;
    spans.spans[g.close].start = at;
    spans.spans[g.close].end = at + 1;
    return true;
  }

  bool run() {
    out.clear();
    out.toks.reserve(n / 3 + 1);
    out.text.reserve(n / 2 + 1);
    // A byte-order mark opens some files; the compiler drops it, and so do we.
    size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < n) {
      const char c = s[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i;
        continue;
      }
      if (size_t w = unicode_space(i)) {
        i += w;
        continue;
      }
      if (c == '/' && i + 1 < n && (s[i + 1] == '/' || s[i + 1] == '*')) {
        i = comment(i);
        if (i == 0) return false;
        continue;
      }
      size_t end = 0;
      switch (c) {
        case '(': open(Delim::Paren, i); ++i; continue;
        case '{': open(Delim::Brace, i); ++i; continue;
        case '[': open(Delim::Bracket, i); ++i; continue;
        case ')': if (!close(Delim::Paren, i)) return false; ++i; continue;
        case '}': if (!close(Delim::Brace, i)) return false; ++i; continue;
        case ']': if (!close(Delim::Bracket, i)) return false; ++i; continue;
        case '"':
          if (!quoted(i, i, Quote::Str, &end)) return false;
          push_text(TokKind::Literal, i, end, span(i, end));
          i = end;
          continue;
        case '\'':
          if (!quote(i, &end)) return false;
          i = end;
          continue;
        default: break;
      }
      if (is_digit(c)) {
        if (!number(i, &end)) return false;
        push_text(TokKind::Literal, i, end, span(i, end));
        i = end;
        continue;
      }
      if (is_bom(i)) return fail(i, "unknown start of token: \\u{feff}");
      if (is_ident_start(c)) {
        if (!word(i, &end)) return false;
        i = end;
        continue;
      }
      // A quote is a punct character only as the head of a lifetime, read above.
      if (is_punct_char(c)) {
        // Joint only when another operator character follows at once; a
        // comment, a quote or anything else makes it Alone, as rustc does.
        const char next = i + 1 < n ? s[i + 1] : 0;
        bool joint = next != '\'' && is_punct_char(next);
        if (next == '/' && i + 2 < n && (s[i + 2] == '/' || s[i + 2] == '*')) joint = false;
        push_punct(c, joint ? Spacing::Joint : Spacing::Alone, span(i, i + 1));
        ++i;
        continue;
      }
      std::string msg = "unknown start of token: ";
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        static const char kHex[] = "0123456789abcdef";
        msg += "\\u{";
        if (static_cast<unsigned char>(c) >= 16) msg.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        msg.push_back(kHex[c & 15]);
        msg += "}";
      } else {
        msg.push_back(c);
      }
      return fail(i, msg);
    }
    if (!stack.empty()) return fail(stack.back().offset, "unclosed delimiter");
    return true;
  }

  // A lifetime or a char literal at the quote `i`.
  bool quote(size_t i, size_t* end) {
    const size_t j = i + 1;
    if (j < n && s[j] != '\\' && s[j] != '\'') {
      const size_t after = j + utf8_len(s[j]);
      const bool closes = after < n && s[after] == '\'';
      if (!closes && ((is_ident_start(s[j]) && unicode_space(j) == 0) || is_digit(s[j]))) {
        if (is_digit(s[j])) return fail(i, "lifetimes cannot start with a number");
        size_t k = j;
        if (s[j] == 'r' && j + 2 < n && s[j + 1] == '#' && is_ident_start(s[j + 2]) &&
            unicode_space(j + 2) == 0)
          k = j + 2;
        k = eat_ident(k);
        if (k < n && s[k] == '\'') return fail(i, "character literal may only contain one codepoint");
        // The compiler gives both halves the span of the whole lifetime.
        const SpanId whole = span(i, k);
        push_punct('\'', Spacing::Joint, whole);
        push_text(TokKind::Ident, j, k, whole);
        *end = k;
        return true;
      }
    }
    if (!quoted(i, i, Quote::Char, end)) return false;
    push_text(TokKind::Literal, i, *end, span(i, *end));
    return true;
  }

  // An identifier, a raw identifier, or a literal with a letter prefix.
  bool word(size_t i, size_t* end) {
    auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
    const char c = s[i];
    size_t lit_end = 0;
    bool lit = false;
    if (c == 'b' && at(i + 1) == '\'') {
      if (!quoted(i, i + 1, Quote::Byte, &lit_end)) return false;
      lit = true;
    } else if (c == 'b' && at(i + 1) == '"') {
      if (!quoted(i, i + 1, Quote::ByteStr, &lit_end)) return false;
      lit = true;
    } else if (c == 'c' && at(i + 1) == '"') {
      if (!quoted(i, i + 1, Quote::CStr, &lit_end)) return false;
      lit = true;
    } else if ((c == 'b' || c == 'c') && at(i + 1) == 'r' && (at(i + 2) == '"' || at(i + 2) == '#')) {
      if (!raw_string(i, i + 2, c == 'b', &lit_end)) return false;
      lit = true;
    } else if (c == 'r' && at(i + 1) == '#' && is_ident_start(at(i + 2)) && unicode_space(i + 2) == 0) {
      const size_t k = eat_ident(i + 2);
      push_text(TokKind::Ident, i, k, span(i, k));
      *end = k;
      return true;
    } else if (c == 'r' && (at(i + 1) == '"' || at(i + 1) == '#')) {
      if (!raw_string(i, i + 1, false, &lit_end)) return false;
      lit = true;
    }
    if (lit) {
      push_text(TokKind::Literal, i, lit_end, span(i, lit_end));
      *end = lit_end;
      return true;
    }
    const size_t k = eat_ident(i);
    push_text(TokKind::Ident, i, k, span(i, k));
    *end = k;
    return true;
  }
};

}  // namespace

size_t invalid_utf8_at(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    uint32_t min = 0;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
      else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
      else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
      else return i;
      if (len > s.size() - i) return i;
      uint32_t cp = c & (0x7Fu >> len);
      for (size_t k = 1; k < len; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return i;
        cp = cp << 6 | (d & 0x3Fu);
      }
      if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    }
    i += len;
  }
  return s.size();
}

bool lex(std::string_view text, uint32_t source, uint32_t origin_base, TokenBuf& out,
         SpanTable& spans, LexError* err) {
  // The compiler only ever hands over UTF-8; everything below relies on it.
  if (size_t bad = invalid_utf8_at(text); bad != text.size()) {
    out.clear();
    if (err) {
      err->message = "stream did not contain valid UTF-8";
      err->offset = static_cast<uint32_t>(bad);
    }
    return false;
  }
  // The compiler turns CRLF into LF before it lexes, which changes literals
  // and doc text; a lone CR stays.
  std::string normalised;
  std::vector<uint32_t> dropped;
  OffsetMap given;
  if (size_t cr = text.find("\r\n"); cr != std::string_view::npos) {
    normalised.reserve(text.size());
    size_t from = 0;
    do {
      normalised.append(text.data() + from, cr - from);
      dropped.push_back(static_cast<uint32_t>(normalised.size()));
      from = cr + 1;
      cr = text.find("\r\n", from);
    } while (cr != std::string_view::npos);
    normalised.append(text.data() + from, text.size() - from);
    text = normalised;
    given.dropped = &dropped;
  }
  Lexer lx{text, source, origin_base, out, spans, err, given, {}, text.size()};
  return lx.run();
}

}  // namespace vx::text
