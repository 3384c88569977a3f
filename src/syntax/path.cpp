// Paths: `a::b`, `::a`, `a::<T>::f`, `<T as Tr>::f`, and in types `Vec<T>`
// and `Fn(A) -> B`.

#include "syntax/examples.h"
#include "syntax/syntax.h"

namespace vx {

// The four path roots are let through before the keyword test. That test depends on the edition,
// so `async` can be a segment in 2015 and not later. `_` is an identifier token too and is refused
// by name.
bool peek_path_segment(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Ident) return false;
  StringView w = p.buf.str(*t);
  if (w == "self" || w == "Self" || w == "super" || w == "crate") return true;
  return w != "_" && !is_keyword(w, p.edition);
}

namespace {

// `::` followed by `<`: the turbofish that expressions need before generics.
bool peek_turbofish(const Parser& p, const Cursor& c) {
  Cursor d = c;
  return eat_punct(p, d, "::") && peek_punct(p, d, "<");
}

bool is_const_arg_start(const Parser& p, const Cursor& c) {
  return peek_signed_literal(p, c) || peek_group(p, c, Delim::Brace) ||
         peek_ident(p, c, "true") || peek_ident(p, c, "false");
}

bool parse_const_arg(Parser& p, Cursor& c) {
  if (peek_group(p, c, Delim::Brace)) return parse_block(p, c);
  if (!eat_signed_literal(p, c)) bump(p, c);  // `true` or `false`
  return true;
}

const GrammarExample kGenericArgExamples[] = {
    {Rule::Type, "Vec<u8>"},
    {Rule::Type, "HashMap<&'a str, Vec<Vec<u8>>>"},
    {Rule::Type, "Box<dyn Iterator<Item = u8> + Send + 'static>"},
    {Rule::Type, "impl Iterator<Item: Clone, Item2<'a> = &'a T>"},
    {Rule::Type, "Array<u8, 3, { N + 1 }, -1, true>"},
    {Rule::Type, "Foo<'_, T,>"},
    {Rule::Expr, "size_of::<Option<<T as Tr>::Out>>()"},
};

// One argument: a lifetime, a const, a type, or a binding `Name = T` /
// `Name: Bounds` (a type followed by `=` or `:` is read as the binding's name).
bool parse_generic_arg(Parser& p, Cursor& c) {
  // `'a +` begins a trait object, not a lifetime argument.
  Cursor after = c;
  if (eat_lifetime(p, after) && !peek_punct(p, after, "+")) {
    c = after;
    return true;
  }
  if (is_const_arg_start(p, c)) return parse_const_arg(p, c);
  if (!parse_type(p, c, nullptr)) return false;
  if (eat_op(p, c, "=")) {
    if (is_const_arg_start(p, c)) return parse_const_arg(p, c);
    return parse_type(p, c, nullptr);
  }
  if (eat_op(p, c, ":")) return parse_bounds(p, c);
  return true;
}

const GrammarExample kFnSugarExamples[] = {
    {Rule::Type, "Fn()"},
    {Rule::Type, "FnMut(u8, &str,) -> Option<u8>"},
    {Rule::Type, "Box<dyn FnOnce(&mut Context<'_>) -> Poll<()> + Send>"},
};

// `(A, B) -> C` after a type-path segment.
bool parse_fn_sugar(Parser& p, Cursor& c) {
  auto each = [](Parser& p, Cursor& in, void*) { return parse_type(p, in, nullptr); };
  if (!parse_comma_group(p, c, each)) return false;
  // No bounds are read in the return type, so in `dyn FnOnce() -> Poll<()> + Send` the `+ Send`
  // stays for the bound list around it.
  if (eat_punct(p, c, "->")) return parse_type_no_bounds(p, c, nullptr);
  return true;
}

bool parse_segment_args(Parser& p, Cursor& c, PathStyle style) {
  if (style == PathStyle::Mod) return true;
  if (peek_turbofish(p, c)) {
    eat_punct(p, c, "::");
    return parse_generic_args(p, c);
  }
  if (style != PathStyle::Type) return true;
  // `<=` is an operator after a cast (`x as u32 <= 9`); any other `<` opens
  // arguments, as in the compiler, the first of `<<` too (`Vec<<T as Tr>::A>`).
  if (peek_punct_char(p, c, '<') && !is_op(p, c, "<=")) return parse_generic_args(p, c);
  if (peek_group(p, c, Delim::Paren)) return parse_fn_sugar(p, c);
  return true;
}

// `seg (:: seg)*`, each segment with its arguments.
bool parse_segments(Parser& p, Cursor& c, PathStyle style) {
  for (;;) {
    // Reached again after each `::`, so a path needs at least one segment and may not end in `::`.
    if (!peek_path_segment(p, c)) return fail_here(p, c, "expected an identifier");
    bump(p, c);
    if (!parse_segment_args(p, c, style)) return false;
    if (!peek_punct(p, c, "::")) return true;
    eat_punct(p, c, "::");
  }
}

const GrammarExample kPathExamples[] = {
    {Rule::Expr, "a"},
    {Rule::Expr, "::std::mem::swap"},
    {Rule::Expr, "self::a::b"},
    {Rule::Expr, "Vec::<u8>::new"},
    {Rule::Expr, "a::<B, C>::d"},
    {Rule::Expr, "r#async::r#type"},
    {Rule::Type, "crate::a::B<T>::C"},
    {Rule::Type, "Self"},
};

}  // namespace

// Also reads the lists of `for<'a>` and `use<'a, T>` in bounds. The close is tested both before
// and after an argument: the first test takes `<>` and the trailing comma of `Foo<'_, T,>`, the
// second a list that ends without a comma.
bool parse_generic_args(Parser& p, Cursor& c) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  if (!expect_punct(p, c, "<")) return false;
  static constexpr StringView kCommaOrClose[] = {"`,`", "`>`"};
  for (;;) {
    // One `>` closes, whatever follows it: `>>` and `>=` are runs of single
    // characters, so nested lists close one character at a time.
    if (eat_punct(p, c, ">")) return true;
    if (!parse_generic_arg(p, c)) return false;
    if (eat_punct(p, c, ">")) return true;
    if (!peek_punct(p, c, ",")) return fail_expected(p, c, kCommaOrClose, 2);
    bump(p, c);
  }
}

bool parse_path(Parser& p, Cursor& c, PathStyle style, Range* out) {
  if (peek_punct(p, c, "<")) return parse_qpath(p, c, style, out);
  // Taken before the optional `::`, so the range of `::std::mem::swap` includes the leading
  // colons.
  uint32_t begin = c.pos;
  eat_punct(p, c, "::");
  if (!parse_segments(p, c, style)) return false;
  if (out) *out = Range{begin, c.pos};
  return true;
}

const GrammarExample kQPathExamples[] = {
    {Rule::Expr, "<T as Trait>::f"},
    {Rule::Expr, "<Vec<u8> as Default>::default()"},
    {Rule::Expr, "<[u8]>::len(x)"},
    {Rule::Expr, "<<A as B>::C as D>::e::<F>"},
    {Rule::Type, "<T as Iterator>::Item"},
    {Rule::Type, "<T>::Assoc<'a>"},
};

bool parse_qpath(Parser& p, Cursor& c, PathStyle style, Range* out) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  uint32_t begin = c.pos;
  if (!expect_punct(p, c, "<")) return false;
  if (!parse_type(p, c, nullptr)) return false;
  // The trait is read in `Type` style even inside an expression, so `<T as Tr<u8>>::f` needs no
  // `::<`. The caller's style governs only the segments after the closing `>`.
  if (eat_ident(p, c, "as") && !parse_path(p, c, PathStyle::Type, nullptr)) return false;
  if (!expect_punct(p, c, ">") || !expect_punct(p, c, "::")) return false;
  if (!parse_segments(p, c, style)) return false;
  if (out) *out = Range{begin, c.pos};
  return true;
}

ExampleTables path_examples() {
  // Static, because the returned value points into this table after the call has ended.
  static constexpr ExampleTable kTables[] = {
      {"parse_generic_arg", kGenericArgExamples, count_of(kGenericArgExamples)},
      {"parse_fn_sugar", kFnSugarExamples, count_of(kFnSugarExamples)},
      {"parse_path", kPathExamples, count_of(kPathExamples)},
      {"parse_qpath", kQPathExamples, count_of(kQPathExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
