// Patterns. A pattern is only ever re-emitted, so the grammar checks shape
// and finds the pattern's end; it keeps no tree.

#include "syntax/examples.h"
#include "syntax/observer.h"
#include "syntax/syntax.h"

namespace vx {

namespace {

// One alternative; nested ones are not reported to an observer.
bool pat_no_alt(Parser& p, Cursor& c);

// A Delim::None group stands for tokens that a user's macro already matched, so callers step over
// it as one unit and never look inside.
bool peek_invisible(const Parser& p, const Cursor& c) { return peek_group(p, c, Delim::None); }

// A leading `<` counts because a qualified path such as `<T as Tr>::C` has no segment or `::` in
// front.
bool peek_path_start(const Parser& p, const Cursor& c) {
  return peek_path_segment(p, c) || peek_punct(p, c, "::") || peek_punct_char(p, c, '<');
}

bool parse_any_path(Parser& p, Cursor& c) {
  if (peek_punct_char(p, c, '<')) return parse_qpath(p, c, PathStyle::Expr, nullptr);
  return parse_path(p, c, PathStyle::Expr, nullptr);
}

// Must accept the same starts as parse_range_bound. parse_range_tail uses this test to tell `..b`
// from an open `..`, so a start missing here would leave its tokens unread after the dots.
bool peek_range_bound(const Parser& p, const Cursor& c) {
  return peek_signed_literal(p, c) || peek_path_start(p, c) || peek_invisible(p, c);
}

// A range end: a literal (maybe negative), a path or an invisible group.
bool parse_range_bound(Parser& p, Cursor& c) {
  if (eat_signed_literal(p, c)) return true;
  if (peek_invisible(p, c)) {
    bump(p, c);
    return true;
  }
  if (peek_path_start(p, c)) return parse_any_path(p, c);
  return fail_here(p, c, "expected the end of the range pattern");
}

// After a pattern that may start a range: `..=b`, `...b`, `..b` or `..`.
bool parse_range_tail(Parser& p, Cursor& c) {
  // The three-character forms go first because the test for `..` also matches their first two
  // dots. These forms need an end, so `0..=` alone fails.
  if (eat_punct(p, c, "...") || eat_punct(p, c, "..=")) return parse_range_bound(p, c);
  // The end is optional here: `1..` stops after the dots, and so does the `..` in `[first, ..,
  // last]`, where a comma follows.
  if (eat_punct(p, c, "..")) {
    if (peek_range_bound(p, c)) return parse_range_bound(p, c);
  }
  // Reached also when no dots follow, so a lone literal or path succeeds with nothing more
  // consumed.
  return true;
}

// `p, p, ..` up to the end of a group; every element may have alternatives.
bool parse_pat_list(Parser& p, Cursor& c) {
  // Goes through parse_pat rather than pat_no_alt, which is what allows `(A | B)`. The lambda only
  // adapts the signature, since parse_pat takes a Range* where the callback has a void*.
  auto each = [](Parser& p, Cursor& in, void*) { return parse_pat(p, in, nullptr); };
  return parse_comma_group(p, c, each);
}

constexpr GrammarExample kStructPatExamples[] = {
    {Rule::Pat, "S { a, b: 1, .. }"},
    {Rule::Pat, "S { ref mut a, mut b, ref c, }"},
    {Rule::Pat, "S { 0: x, 1: (y | z) }"},
    {Rule::Pat, "S { #[cfg(x)] a, #[cfg(y)] .. }"},
    {Rule::Pat, "a::S::<T> {}"},
};

// Reads one field: attributes, then `..`, a shorthand binding, or a name or index with its own
// pattern.
bool parse_field_pat(Parser& p, Cursor& in, void*) {
  if (!parse_outer_attrs(p, in, nullptr)) return false;
  if (eat_punct(p, in, "..")) {  // the rest must be last
    end_list(p, in);
    return true;
  }
  bool by_ref = eat_ident(p, in, "ref");
  bool by_mut = eat_ident(p, in, "mut");
  // With `ref` or `mut` the field is a shorthand binding, so no `: pattern` is read after the
  // name.
  if (by_ref || by_mut) {
    if (!peek_plain_ident(p, in)) return fail_here(p, in, "expected a field name");
    bump(p, in);
    return true;
  }
  const Token* t = peek(p, in);
  bool named = peek_plain_ident(p, in) || (t && t->kind == TokKind::Literal);
  if (!named) return fail_here(p, in, "expected a field pattern");
  // `t` may be null at the end of the group, but then `named` is false and the line above has
  // returned.
  bool index = t->kind == TokKind::Literal;
  bump(p, in);
  // A name may stand alone, as `a` in `S { a, b: 1 }`, and then binds itself. An index cannot be a
  // binding, so `0` must go on to `: x`.
  if (!index && !peek_punct_char(p, in, ':')) return true;
  return expect_punct(p, in, ":") && parse_pat(p, in, nullptr);
}

bool parse_field_pats(Parser& p, Cursor& c) { return parse_comma_group(p, c, parse_field_pat); }

// After a path: a struct, tuple-struct or macro pattern, or the path itself,
// which may start a range.
bool parse_path_pat_tail(Parser& p, Cursor& c) {
  if (peek_group(p, c, Delim::Brace)) return parse_field_pats(p, c);
  if (peek_group(p, c, Delim::Paren)) return parse_pat_list(p, c);
  if (eat_macro_args(p, c)) return true;
  return parse_range_tail(p, c);
}

// An identifier that a path, struct, tuple-struct, macro or range pattern
// continues, rather than a binding.
bool ident_starts_path(const Parser& p, const Cursor& c) {
  // Looks ahead on a copy, so `c` still points at the identifier for whichever parser is chosen.
  Cursor next = c;
  bump(p, next);
  return peek_group(p, next, Delim::Paren) || peek_group(p, next, Delim::Brace) ||
         peek_punct(p, next, "::") || peek_punct(p, next, "..") ||
         is_op(p, next, "!");
}

constexpr GrammarExample kIdentPatExamples[] = {
    {Rule::Pat, "x"},
    {Rule::Pat, "r#type"},
    {Rule::Pat, "ref mut x @ Some(_)"},
    {Rule::Pat, "mut v @ 1..=5"},
    {Rule::Pat, "whole @ [first, .., last]"},
};

bool parse_ident_pat(Parser& p, Cursor& c) {
  eat_ident(p, c, "ref");
  eat_ident(p, c, "mut");
  if (!peek_plain_ident(p, c)) return fail_here(p, c, "expected an identifier");
  bump(p, c);
  // Takes a single alternative, so `x @ A | B` groups as `(x @ A) | B` and the `|` is left for
  // parse_pat.
  if (eat_punct(p, c, "@")) return pat_no_alt(p, c);
  return true;
}

constexpr GrammarExample kPrimaryPatExamples[] = {
    {Rule::Pat, "_"},
    {Rule::Pat, "-1"},
    {Rule::Pat, "\"text\""},
    {Rule::Pat, "b'x'"},
    {Rule::Pat, "true"},
    {Rule::Pat, "(a, ref b, ..)"},
    {Rule::Pat, "(x,)"},
    {Rule::Pat, "()"},
    {Rule::Pat, "(A | B)"},
    {Rule::Pat, "[a, b @ .., c]"},
    {Rule::Pat, "[]"},
    {Rule::Pat, "Some(x)"},
    {Rule::Pat, "Ok::<u8, E>(0)"},
    {Rule::Pat, "::std::option::Option::None"},
    {Rule::Pat, "<T as Tr>::C"},
    {Rule::Pat, "Self::V { x }"},
    {Rule::Pat, "&x"},
    {Rule::Pat, "&mut (a, b)"},
    {Rule::Pat, "&&x"},
    {Rule::Pat, "m!(a, b)"},
    {Rule::Pat, "a::m![x]"},
};

constexpr GrammarExample kRangePatExamples[] = {
    {Rule::Pat, "0..=9"},
    {Rule::Pat, "-10..-1"},
    {Rule::Pat, "'a'..='z'"},
    {Rule::Pat, "1.."},
    {Rule::Pat, "..=b'z'"},
    {Rule::Pat, "..5"},
    {Rule::Pat, "0...9"},
    {Rule::Pat, "MIN..=consts::MAX"},
    {Rule::Pat, "<T as Tr>::LO..<T as Tr>::HI"},
    {Rule::Pat, ".."},
};

// Chooses the form by the first token. Nested patterns come back through here, directly after `&`
// and `@` or by way of parse_pat in lists and fields, so the depth guard bounds the recursion for
// all of them.
bool pat_no_alt(Parser& p, Cursor& c) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  bool ok;
  const Token* t = peek(p, c);
  if (!t) {
    ok = fail_here(p, c, "expected a pattern");
  } else if (t->kind == TokKind::Group) {
    switch (t->delim) {
      case Delim::Paren:
      case Delim::Bracket: ok = parse_pat_list(p, c); break;
      case Delim::None:  // a `$p:pat` from a user's macro: one whole pattern
        bump(p, c);
        ok = parse_range_tail(p, c);
        break;
      case Delim::Brace:
      default: ok = fail_here(p, c, "expected a pattern"); break;
    }
  } else if (eat_signed_literal(p, c)) {
    ok = parse_range_tail(p, c);
  } else if (peek_ident(p, c, "true") || peek_ident(p, c, "false")) {
    bump(p, c);
    ok = true;
  } else if (peek_ident(p, c, "_")) {
    bump(p, c);
    ok = true;
  } else if (peek_punct(p, c, "..")) {
    // `..=b`, `...b` and `..b` are ranges; a bare `..` is the rest pattern.
    ok = parse_range_tail(p, c);
  } else if (peek_punct_char(p, c, '&')) {
    // Takes one `&` at a time, so `&&x` is read as a reference to a reference by recursing twice.
    bump(p, c);
    eat_ident(p, c, "mut");
    ok = pat_no_alt(p, c);
  } else if (peek_ident(p, c, "ref") || peek_ident(p, c, "mut")) {
    ok = parse_ident_pat(p, c);
  } else if (peek_plain_ident(p, c)) {
    if (ident_starts_path(p, c)) {
      ok = parse_any_path(p, c) && parse_path_pat_tail(p, c);
    } else {
      ok = parse_ident_pat(p, c);
    }
  } else if (peek_path_start(p, c)) {
    ok = parse_any_path(p, c) && parse_path_pat_tail(p, c);
  } else {
    ok = fail_here(p, c, "expected a pattern");
  }
  return ok;
}

}  // namespace

// `out` is optional and is written only on success, as is the report to the observer.
bool parse_pat_no_alt(Parser& p, Cursor& c, Range* out) {
  const uint32_t begin = c.pos;
  if (!pat_no_alt(p, c)) return false;
  const Range r{begin, c.pos};
  observe(p, Rule::Pat, r, c.scope);
  if (out) *out = r;
  return true;
}

constexpr GrammarExample kAltPatExamples[] = {
    {Rule::Pat, "A | B"},
    {Rule::Pat, "| Some(0) | None"},
    {Rule::Pat, "Some(A | B) | None"},
};

bool parse_pat(Parser& p, Cursor& c, Range* out) {
  // Taken before the optional leading `|`, so the reported range of `| Some(0) | None` includes
  // that bar.
  uint32_t begin = c.pos;
  eat_op(p, c, "|");
  if (!pat_no_alt(p, c)) return false;
  while (eat_op(p, c, "|"))
    if (!pat_no_alt(p, c)) return false;
  const Range r{begin, c.pos};
  // Inner patterns are reported before the one that holds them: for `Some(A | B) | None` the
  // observer gets `A | B` first, then the whole, but not `A`, `B` or `Some(A | B)` by themselves.
  observe(p, Rule::Pat, r, c.scope);
  if (out) *out = r;
  return true;
}

ExampleTables pat_examples() {
  // Static, because the result points into this array after the function returns.
  static constexpr ExampleTable kTables[] = {
      {"parse_field_pats", kStructPatExamples, count_of(kStructPatExamples)},
      {"parse_ident_pat", kIdentPatExamples, count_of(kIdentPatExamples)},
      {"pat_no_alt", kPrimaryPatExamples, count_of(kPrimaryPatExamples)},
      {"pat_no_alt", kRangePatExamples, count_of(kRangePatExamples)},
      {"parse_pat", kAltPatExamples, count_of(kAltPatExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
