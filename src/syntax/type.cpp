// Types and trait bounds.

#include "syntax/examples.h"
#include "syntax/observer.h"
#include "syntax/syntax.h"

namespace vx {

namespace {

// Checks types and trait bounds and moves the cursor past them, building no tree beyond an
// optional range. parse_type_inner picks a form from the first token and recurses for element
// types; parse_bounds and parse_bound read `+` lists and go on into paths and generic arguments,
// which lead back here. `allow_plus` tells the recursion whether a `+` may join further bounds: it
// is on inside parentheses and brackets and off after `&` and `*`. parse_type also reports its
// node to the observer, while parse_type_no_bounds does not.
bool parse_type_inner(Parser& p, Cursor& c, bool allow_plus);

// Separates a parameter name from a type: `a: u8` matches, while in `a::B` the identifier is
// followed by `::`, not by the operator `:`.
bool peek_name_colon(const Parser& p, const Cursor& c) {
  return peek_kind(p, c, TokKind::Ident) && is_op(p, next_of(p, c), ":");
}

// Asked once a `+` has been consumed, to tell another bound from a trailing `+`, as in `Box<dyn Tr
// +>`, where `>` begins no bound.
bool can_begin_bound(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t) return false;
  if (t->kind == TokKind::Group) return t->delim == Delim::Paren || t->delim == Delim::None;
  if (peek_lifetime(p, c) || peek_punct(p, c, "?") || peek_punct(p, c, "::")) return true;
  return peek_path_segment(p, c) || peek_ident(p, c, "for") || peek_ident(p, c, "async") ||
         peek_ident(p, c, "use");
}

// In 2015, and with the edition unknown, `dyn` is an ordinary identifier
// unless a bound follows it (and not `::` or `<`, which continue a path named
// `dyn`).
bool peek_dyn(const Parser& p, const Cursor& c) {
  if (!peek_ident(p, c, "dyn")) return false;
  // Where the edition makes `dyn` a keyword it cannot be a name, so nothing after it needs
  // checking.
  if (is_keyword("dyn", p.edition)) return true;
  Cursor d = c;
  bump(p, d);
  if (peek_punct(p, d, "::") || peek_punct(p, d, "<")) return false;
  if (peek_group(p, d, Delim::Paren)) return true;
  // In `dyn::T<dyn, &dyn Tr>` the first `dyn` is refused for its `::`, the second for the `,`
  // after it, and the third is accepted because `Tr` follows.
  return peek_path_segment(p, d) || peek_lifetime(p, d) || peek_punct(p, d, "?") ||
         peek_ident(p, d, "for");
}

const GrammarExample kBoundExamples[] = {
    {Rule::Type, "impl Trait + 'a"},
    {Rule::Type, "Box<dyn for<'a> Fn(&'a u8) -> &'a u8 + Send>"},
    {Rule::Type, "impl ?Sized + (Clone) + use<'a, T>"},
    {Rule::Type, "impl async FnOnce() -> u8"},
    {Rule::Type, "dyn Trait +"},
};

// One bound: `'a`, `?Sized`, `for<'a> Tr<'a>`, `async Fn()`, `use<..>`, `(Tr)`.
bool parse_bound(Parser& p, Cursor& c) {
  // Parenthesized bounds recurse, so `((Tr))` takes a level for each pair.
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  if (eat_lifetime(p, c)) return true;
  if (peek_group(p, c, Delim::Paren)) {
    Cursor in = enter(p, c);
    if (!parse_bound(p, in)) return false;
    leave(p, in);
    bump(p, c);
    return true;
  }
  // An invisible group is accepted as a whole bound, its contents not read again.
  if (peek_group(p, c, Delim::None)) {
    bump(p, c);
    return true;
  }
  if (peek_ident(p, c, "use")) {
    bump(p, c);
    // `use<'a, T>` has the shape of a generic argument list, so the same reader serves, as it does
    // for the `for<'a>` binder below.
    return parse_generic_args(p, c);
  }
  eat_punct(p, c, "?");
  if (peek_ident(p, c, "for")) {
    bump(p, c);
    if (!parse_generic_args(p, c)) return false;
  }
  // `async` is a modifier only when a path follows. Otherwise the cursor stays on it, and it must
  // itself pass as a path segment or the bound fails.
  if (peek_ident(p, c, "async")) {
    Cursor d = c;
    bump(p, d);
    if (peek_path_segment(p, d) || peek_punct(p, d, "::")) c = d;
  }
  if (!peek_path_segment(p, c) && !peek_punct(p, c, "::"))
    return fail_here(p, c, "expected a trait bound");
  // Type style is what lets a bound take `<T>` directly and the `Fn(A) -> B` form.
  return parse_path(p, c, PathStyle::Type, nullptr);
}

const GrammarExample kFnPtrExamples[] = {
    {Rule::Type, "fn()"},
    {Rule::Type, "fn(u8, &str) -> !"},
    {Rule::Type, "unsafe extern \"C\" fn(a: *const u8, _: usize, ...) -> i32"},
    {Rule::Type, "for<'a> fn(&'a u8) -> &'a u8"},
    {Rule::Type, "extern fn(#[attr] x: u8)"},
};

// `[unsafe] [extern "abi"] fn(params) [-> T]`, any `for<..>` already read.
bool parse_fn_ptr(Parser& p, Cursor& c) {
  eat_ident(p, c, "unsafe");
  // The ABI string is optional: `extern fn()` goes straight on to `fn`.
  if (eat_ident(p, c, "extern") && peek_literal(p, c)) bump(p, c);
  if (!expect_ident(p, c, "fn") || !expect_group(p, c, Delim::Paren)) return false;
  auto param = [](Parser& p, Cursor& in, void*) {
    if (peek_punct(p, in, "#") && !parse_outer_attrs(p, in, nullptr)) return false;
    if (eat_punct(p, in, "...")) return true;  // C variadics
    // Two bumps drop the name and its colon, so `a: *const u8` continues at `*const u8`. `_`
    // counts too, being an Ident token.
    if (peek_name_colon(p, in)) {
      bump(p, in);
      bump(p, in);
    }
    return parse_type(p, in, nullptr);
  };
  if (!parse_comma_group(p, c, param)) return false;
  // The return type takes no `+`, so after `fn() -> A` a `+` is left for the caller.
  if (eat_punct(p, c, "->")) return parse_type_no_bounds(p, c, nullptr);
  return true;
}

// `impl`/`dyn` bounds: a list where `+` may follow, one bound otherwise.
bool parse_object_bounds(Parser& p, Cursor& c, bool allow_plus) {
  if (allow_plus) return parse_bounds(p, c);
  // Without `allow_plus` exactly one bound is read: `&dyn A` is complete after `A`.
  if (!parse_bound(p, c)) return false;
  // `&dyn A + B` could mean `&(dyn A + B)` or `(&dyn A) + B`; the compiler
  // rejects it, `+=` included.
  if (peek_punct(p, c, "+")) return fail_here(p, c, "ambiguous `+` in a type; add parentheses");
  return true;
}

const GrammarExample kTypeExamples[] = {
    {Rule::Type, "u8"},
    {Rule::Type, "()"},
    {Rule::Type, "(u8,)"},
    {Rule::Type, "(u8, (i32, String), [u8; 4],)"},
    {Rule::Type, "(dyn Trait + Send)"},
    {Rule::Type, "&'a mut [T]"},
    {Rule::Type, "&&str"},
    {Rule::Type, "*const *mut u8"},
    {Rule::Type, "[u8; N * 2]"},
    {Rule::Type, "!"},
    {Rule::Type, "_"},
    {Rule::Type, "Vec<_>"},
    {Rule::Type, "m!(a b)"},
    {Rule::Type, "::std::vec::Vec<u8>"},
    {Rule::Type, "for<'a> Fn(&'a u8)"},
    {Rule::Type, "Trait + Send"},
    {Rule::Type, "Box<'a + ?Sized + (Tr) + async Fn()>"},
    {Rule::Type, "(Tr) + Send"},
    {Rule::Type, "dyn::T<dyn, &dyn Tr>"},  // `dyn` a trait object only before a bound
};

// The order of the tests matters: `_`, `fn`, `for`, `impl` and `dyn` are settled before the path
// branch, which in an edition where `dyn` is no keyword would otherwise take it as a name.
bool parse_type_inner(Parser& p, Cursor& c, bool allow_plus) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  const Token* t = peek(p, c);
  if (!t) return fail_here(p, c, "expected a type");
  if (t->kind == TokKind::Group) {
    switch (t->delim) {
      // An invisible group stands for a complete type and is passed over without parsing its
      // contents.
      case Delim::None:
        bump(p, c);
        return true;
      case Delim::Paren: {
        Cursor in = enter(p, c);
        // `tuple` only decides whether a `+` may follow: `()` and `(u8,)` are tuples, while `(Tr)`
        // is one type in parentheses and may go on as `(Tr) + Send`.
        bool tuple = at_end(in);
        if (!at_end(in)) {
          // The parentheses enclose any `+`, so it is allowed again inside them even when it is
          // barred outside: `&(dyn A + Send)`.
          if (!parse_type_inner(p, in, true)) return false;
          if (eat_punct(p, in, ",")) {
            tuple = true;
            auto each = [](Parser& p, Cursor& in, void*) { return parse_type_inner(p, in, true); };
            if (!parse_comma_separated(p, in, each)) return false;
          }
          leave(p, in);
        }
        bump(p, c);
        // `(Tr) + Send`: a parenthesized bound that starts a trait object.
        if (!tuple && allow_plus && eat_punct(p, c, "+") && can_begin_bound(p, c))
          return parse_bounds(p, c);
        // Also reached after a trailing `+`: the condition above has already consumed it when it
        // finds that no bound follows.
        return true;
      }
      case Delim::Bracket: {
        // One branch reads both `[T]` and `[T; N]`; only a `;` calls for the length expression.
        Cursor in = enter(p, c);
        if (!parse_type_inner(p, in, true)) return false;
        if (eat_punct(p, in, ";") && !parse_expr(p, in, nullptr)) return false;
        leave(p, in);
        bump(p, c);
        return true;
      }
      case Delim::Brace: break;
    }
    return fail_here(p, c, "expected a type");
  }
  // A trait object may also begin with a bound that begins no type: `'a + Tr`,
  // `?Sized + Tr`, `async Fn()`.
  bool async_bound = p.edition != Edition::E2015 && peek_ident(p, c, "async");
  // These tokens go to the bound reader instead of the path branch. With `+` barred, a single
  // bound is read and anything after it is left alone.
  if (peek_lifetime(p, c) || peek_punct(p, c, "?") || async_bound)
    return allow_plus ? parse_bounds(p, c) : parse_bound(p, c);
  if (t->kind == TokKind::Punct) {
    switch (t->ch) {
      case '!':
        bump(p, c);
        return true;
      case '*': {
        bump(p, c);
        // A raw pointer must name its qualifier, so `*u8` fails here with both choices listed.
        if (!eat_ident(p, c, "const") && !eat_ident(p, c, "mut")) {
          static constexpr StringView kQualifiers[] = {"`const`", "`mut`"};
          return fail_expected(p, c, kQualifiers, 2);
        }
        return parse_type_inner(p, c, false);
      }
      // Each `&` is its own token, so `&&str` takes one here and the other in the recursive call.
      // The lifetime is tried before `mut`, as in `&'a mut [T]`.
      case '&':
        bump(p, c);
        eat_lifetime(p, c);
        eat_ident(p, c, "mut");
        return parse_type_inner(p, c, false);
      case '<':
        // The `<` is not consumed first, because parse_qpath expects to read it.
        return parse_qpath(p, c, PathStyle::Type, nullptr);
      case ':':
        // `::std::vec::Vec` leaves the switch here and reaches the path branch at the end; a lone
        // `:` is an error.
        if (peek_punct(p, c, "::")) break;
        return fail_here(p, c, "expected a type");
      default:
        return fail_here(p, c, "expected a type");
    }
  }
  if (peek_ident(p, c, "_")) {
    bump(p, c);
    return true;
  }
  if (peek_ident(p, c, "fn") || peek_ident(p, c, "unsafe") || peek_ident(p, c, "extern"))
    return parse_fn_ptr(p, c);
  // The binder is read here since parse_fn_ptr expects it gone. What follows is either a function
  // pointer or the path of a trait.
  if (peek_ident(p, c, "for")) {
    bump(p, c);
    if (!parse_generic_args(p, c)) return false;
    if (peek_ident(p, c, "fn") || peek_ident(p, c, "unsafe") || peek_ident(p, c, "extern"))
      return parse_fn_ptr(p, c);
    if (!parse_path(p, c, PathStyle::Type, nullptr)) return false;
    // The first trait has been read as a path, so parse_bounds is given only what comes after the
    // `+`.
    if (allow_plus && eat_punct(p, c, "+") && can_begin_bound(p, c)) return parse_bounds(p, c);
    return true;
  }
  if (peek_ident(p, c, "impl")) {
    bump(p, c);
    return parse_object_bounds(p, c, allow_plus);
  }
  if (peek_dyn(p, c)) {
    bump(p, c);
    return parse_object_bounds(p, c, allow_plus);
  }
  if (!peek_path_segment(p, c) && !peek_punct(p, c, "::"))
    return fail_here(p, c, "expected a type");
  if (!parse_path(p, c, PathStyle::Type, nullptr)) return false;
  // In `m!(a b)` the arguments are consumed unparsed. Returning here skips the `+` test, so a `+`
  // after a macro type is left unread.
  if (eat_macro_args(p, c)) return true;
  // A bare trait object, `Trait + Send`: the 2015 spelling, parsed in every
  // edition as the compiler does.
  if (allow_plus && eat_punct(p, c, "+") && can_begin_bound(p, c)) return parse_bounds(p, c);
  return true;
}

}  // namespace

// Tuple and slice elements recurse through parse_type_inner and are not reported on their own,
// whereas the argument of `Vec<u8>` comes back through this function, so `u8` is reported before
// the whole type.
bool parse_type(Parser& p, Cursor& c, Range* out) {
  uint32_t begin = c.pos;
  if (!parse_type_inner(p, c, true)) return false;
  observe(p, Rule::Type, Range{begin, c.pos}, c.scope);
  if (out) *out = Range{begin, c.pos};
  return true;
}

// A `+` after the type is left at the cursor, for the caller to read as an operator or reject.
bool parse_type_no_bounds(Parser& p, Cursor& c, Range* out) {
  uint32_t begin = c.pos;
  if (!parse_type_inner(p, c, false)) return false;
  if (out) *out = Range{begin, c.pos};
  return true;
}

// At least one bound is required; an empty list fails in parse_bound. For `Tr +` the loop consumes
// the `+`, sees no bound and ends with success.
bool parse_bounds(Parser& p, Cursor& c) {
  if (!parse_bound(p, c)) return false;
  while (eat_punct(p, c, "+")) {
    if (!can_begin_bound(p, c)) break;  // a trailing `+` is allowed
    if (!parse_bound(p, c)) return false;
  }
  return true;
}

// The examples start at Rule::Type because the functions named in the tables are internal and have
// no rule of their own.
ExampleTables type_examples() {
  static constexpr ExampleTable kTables[] = {
      {"parse_bound", kBoundExamples, count_of(kBoundExamples)},
      {"parse_fn_ptr", kFnPtrExamples, count_of(kFnPtrExamples)},
      {"parse_type_inner", kTypeExamples, count_of(kTypeExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
