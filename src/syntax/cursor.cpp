#include "syntax/cursor.h"

namespace vx {

namespace {

// First token in pre-order from `i` on that is not an invisible group.
uint32_t first_visible(const TokenBuf& buf, uint32_t i, uint32_t end) {
  while (i < end && buf.toks[i].kind == TokKind::Group && buf.toks[i].delim == Delim::None) ++i;
  // Stepping by one token, not by `skip`, descends through nested invisible groups. From a settled
  // cursor that is not at its end, a visible token is found before `end`.
  return i;
}

StringView leftover_text(Delim d) {
  switch (d) {
    case Delim::Paren: return "unexpected token, expected `)`";
    case Delim::Brace: return "unexpected token, expected `}`";
    case Delim::Bracket: return "unexpected token, expected `]`";
    case Delim::None: break;
  }
  return "unexpected token";
}

}  // namespace

bool is_empty_invisible(const TokenBuf& buf, uint32_t i) {
  const Token& t = buf.toks[i];
  if (t.kind != TokKind::Group || t.delim != Delim::None) return false;
  // Pre-order layout: the contents are real iff some token inside is not an
  // invisible group.
  for (uint32_t j = i + 1; j < i + t.skip; ++j) {
    // The walk also visits nested groups: an invisible group holding only another empty one has
    // `skip` 2 and still counts as empty.
    const Token& u = buf.toks[j];
    if (u.kind != TokKind::Group || u.delim != Delim::None) return false;
  }
  return true;
}

void settle(const Parser& p, Cursor& c) {
  while (c.pos < c.end && is_empty_invisible(p.buf, c.pos)) c.pos += p.buf.toks[c.pos].skip;
}

Cursor top_cursor(const Parser& p) { return cursor_over(p, Range{0, p.buf.size()}, Scope{}); }

Cursor cursor_over(const Parser& p, Range r, Scope scope) {
  Cursor c{r.begin, r.end, scope};
  settle(p, c);
  return c;
}

void bump(const Parser& p, Cursor& c) {
  if (c.pos < c.end) c.pos += p.buf.toks[c.pos].skip;
  settle(p, c);
}

// The caller must have checked that a group is at `c`. A group at 10 with `skip` 4 yields the
// range 11 to 14, end excluded. `c` itself stays put, so the caller bumps it past the group
// afterwards.
Cursor enter(const Parser& p, const Cursor& c) {
  const Token& g = p.buf.toks[c.pos];
  return cursor_over(p, Range{c.pos + 1, c.pos + g.skip}, Scope{g.close, g.delim});
}

void leave(Parser& p, const Cursor& inner) {
  if (at_end(inner) || p.has_leftover) return;
  p.has_leftover = true;
  uint32_t i = first_visible(p.buf, inner.pos, inner.end);
  if (i != inner.pos) {
    p.leftover = i;
    set(p.leftover_delim, Delim::None);
  } else {
    p.leftover = inner.pos;
    set(p.leftover_delim, inner.scope.delim);
  }
}

bool peek_punct(const Parser& p, const Cursor& c, StringView op) {
  uint32_t i = c.pos;
  for (size_t k = 0; k < op.size(); ++k) {
    if (i >= c.end) return false;
    const Token& t = p.buf.toks[i];
    if (t.kind != TokKind::Punct || t.ch != op[k]) return false;
    // Every character but the last must be joint with its successor, so `= >` is not `=>`. The
    // last one's spacing is ignored, so `=` also matches the start of `=>`.
    if (k + 1 < op.size() && t.spacing != Spacing::Joint) return false;
    ++i;
  }
  return true;
}

bool eat_punct(const Parser& p, Cursor& c, StringView op) {
  if (!peek_punct(p, c, op)) return false;
  c.pos += static_cast<uint32_t>(op.size());
  settle(p, c);
  return true;
}

namespace {

String expected_text(StringView what) {
  String msg = "expected `";
  msg.append(what);
  msg += '`';
  return msg;
}

// Unlike fail_here, no "unexpected end of input" at the end of a scope: the
// error lands on the closing delimiter, where the operator is missing.
bool fail_expected_op(Parser& p, const Cursor& c, StringView op) {
  return fail_at(p, here_span(p, c), expected_text(op));
}

}  // namespace

bool expect_punct(Parser& p, Cursor& c, StringView op) {
  return eat_punct(p, c, op) || fail_expected_op(p, c, op);
}

StringView peek_op(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Punct) return {};
  if (t->spacing == Spacing::Joint)
    for (StringView s : kJoinedOperators)
      if (s[0] == t->ch && peek_punct(p, c, s)) return s;
  return StringView(&t->ch, 1);
}

bool eat_op(const Parser& p, Cursor& c, const char* op) {
  if (!is_op(p, c, op)) return false;
  return eat_punct(p, c, op);
}

bool expect_op(Parser& p, Cursor& c, const char* op) {
  return eat_op(p, c, op) || fail_expected_op(p, c, op);
}

bool peek_ident(const Parser& p, const Cursor& c, StringView word) {
  return c.pos < c.end && p.buf.is_ident(c.pos, word);
}

bool eat_ident(const Parser& p, Cursor& c, StringView word) {
  if (!peek_ident(p, c, word)) return false;
  bump(p, c);
  return true;
}

bool expect_ident(Parser& p, Cursor& c, const char* word) {
  if (eat_ident(p, c, word)) return true;
  return fail_here(p, c, expected_text(word));
}

bool peek_signed_literal(const Parser& p, const Cursor& c) {
  if (peek_literal(p, c)) return true;
  if (!peek_punct_char(p, c, '-')) return false;
  const Token* t = peek2(p, c);
  return t && t->kind == TokKind::Literal;
}

bool eat_signed_literal(const Parser& p, Cursor& c) {
  if (!peek_signed_literal(p, c)) return false;
  eat_punct(p, c, "-");
  bump(p, c);
  return true;
}

bool peek_lifetime(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Punct || t->ch != '\'') return false;
  const Token* n = peek2(p, c);
  return n && n->kind == TokKind::Ident;
}

bool eat_lifetime(const Parser& p, Cursor& c) {
  if (!peek_lifetime(p, c)) return false;
  bump(p, c);
  bump(p, c);
  return true;
}

bool peek_group(const Parser& p, const Cursor& c, Delim d) {
  const Token* t = peek(p, c);
  return t && t->kind == TokKind::Group && t->delim == d;
}

bool expect_group(Parser& p, const Cursor& c, Delim d) {
  if (peek_group(p, c, d)) return true;
  switch (d) {
    case Delim::Paren: return fail_here(p, c, "expected `(`");
    case Delim::Bracket: return fail_here(p, c, "expected `[`");
    case Delim::Brace:
    case Delim::None: break;
  }
  return fail_here(p, c, "expected `{`");
}

bool is_keyword(StringView w, Edition e) {
  static constexpr StringView kStrict[] = {
      "as",    "break", "const",  "continue", "crate", "else",   "enum",   "extern",
      "false", "fn",    "for",    "if",       "impl",  "in",     "let",    "loop",
      "match", "mod",   "move",   "mut",      "pub",   "ref",    "return", "self",
      "Self",  "static", "struct", "super",   "trait", "true",   "type",   "unsafe",
      "use",   "where", "while",  "abstract", "become", "box",   "do",     "final",
      "macro", "override", "priv", "typeof",  "unsized", "virtual", "yield"};
  for (StringView k : kStrict)
    if (w == k) return true;
  // `Unknown` is the last enumerator, so an ordering test against `E2015` would wrongly include
  // it.
  bool reserved_2018 = e != Edition::E2015 && e != Edition::Unknown;
  if (reserved_2018 && (w == "async" || w == "await" || w == "dyn" || w == "try")) return true;
  if (e == Edition::E2024 && w == "gen") return true;
  return false;
}

bool peek_plain_ident(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Ident) return false;
  StringView w = p.buf.str(*t);
  return w != "_" && !is_keyword(w, p.edition);
}

SpanId here_span(const Parser& p, const Cursor& c) {
  if (at_end(c)) return c.scope.span;
  const Token& t = p.buf.toks[c.pos];
  return t.kind == TokKind::Group ? t.open : t.span;
}

bool fail_at(Parser& p, SpanId span, StringView msg) {
  if (!p.failed) {
    p.failed = true;
    p.error = error_at(span, String(msg));
  }
  return false;
}

bool fail_here(Parser& p, const Cursor& c, StringView msg) {
  if (at_end(c)) {
    String text = "unexpected end of input, ";
    text.append(msg);
    return fail_at(p, c.scope.span, text);
  }
  return fail_at(p, here_span(p, c), msg);
}

bool fail_expected(Parser& p, const Cursor& c, const StringView* names, size_t n) {
  String msg;
  if (n == 2) {
    msg = "expected ";
    msg.append(names[0]);
    msg += " or ";
    msg.append(names[1]);
  } else {
    msg = "expected one of: ";
    for (size_t i = 0; i < n; ++i) {
      if (i) msg += ", ";
      msg.append(names[i]);
    }
  }
  return fail_here(p, c, msg);
}

bool parse_comma_separated(Parser& p, Cursor& in, ListElement each, void* ctx) {
  while (!at_end(in)) {
    if (!each(p, in, ctx)) return false;
    // An element that called `end_list` leaves the cursor at the end, so no comma is demanded
    // after it.
    if (at_end(in)) break;
    if (!expect_punct(p, in, ",")) return false;
  }
  return true;
}

bool parse_comma_group(Parser& p, Cursor& c, ListElement each, void* ctx) {
  Cursor inner = enter(p, c);
  if (!parse_comma_separated(p, inner, each, ctx)) return false;
  bump(p, c);
  return true;
}

void end_list(Parser& p, Cursor& in) {
  // Must run before the position is overwritten, since `leave` records nothing for a cursor at its
  // end.
  leave(p, in);
  in.pos = in.end;
}

DepthGuard::DepthGuard(Parser& p, const Cursor& c) : p_(p), ok_(true) {
  // The count rises even on failure because the destructor always lowers it. Level 256 passes and
  // level 257 fails.
  if (++p_.depth > kMaxDepth) {
    ok_ = false;
    fail_here(p_, c, "input nests too deeply for this macro (the limit is 256 levels)");
  }
}

bool reject_leftover(Parser& p, const Cursor& c) {
  if (p.has_leftover) return fail_at(p, p.buf[p.leftover].span, leftover_text(p.leftover_delim));
  if (!at_end(c)) {
    uint32_t i = first_visible(p.buf, c.pos, c.end);
    return fail_at(p, p.buf[i].span, leftover_text(Delim::None));
  }
  return true;
}

}  // namespace vx
