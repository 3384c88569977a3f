// Items, generics, visibility and function items. Like patterns, items are
// only re-emitted, so the grammar checks their shape and finds their end; a
// function item also records the parts the test attribute rewrites.

#include "syntax/examples.h"
#include "syntax/observer.h"
#include "syntax/syntax.h"

namespace vx {

namespace {

// A name: a plain identifier, or `_` where `allow_underscore`.
bool parse_name(Parser& p, Cursor& c, bool allow_underscore = false) {
  if (peek_plain_ident(p, c) || (allow_underscore && peek_ident(p, c, "_"))) {
    bump(p, c);
    return true;
  }
  return fail_here(p, c, "expected an identifier");
}

// `'a + 'b`, possibly empty, a trailing `+` allowed.
void eat_lifetime_bounds(const Parser& p, Cursor& c) {
  while (eat_lifetime(p, c))
    if (!eat_punct(p, c, "+")) break;
}

// Whether a bound list after `:` is empty because the clause ends here.
bool at_bounds_end(const Parser& p, const Cursor& c) {
  // These are the tokens that may follow an empty list: `,` or `>` in generics (`T:,`), `=` before
  // a default, `;` after an associated type, and `{` after a trait header as in `trait Empty: {}`.
  // None of them is consumed, since the caller still needs it.
  return at_end(c) || peek_punct_char(p, c, ',') || peek_punct_char(p, c, '>') || peek_punct_char(p, c, ';') ||
         peek_punct_char(p, c, '=') || peek_group(p, c, Delim::Brace);
}

bool parse_optional_bounds(Parser& p, Cursor& c) {
  if (at_bounds_end(p, c)) return true;
  return parse_bounds(p, c);
}

// `{ #![..] items }` of modules, traits, impls and extern blocks.
bool parse_item_group(Parser& p, Cursor& c) {
  if (!expect_group(p, c, Delim::Brace)) return false;
  Cursor inner = enter(p, c);
  parse_inner_attrs(p, inner);
  while (!at_end(inner)) {
    if (!parse_item(p, inner, nullptr)) return false;
  }
  bump(p, c);
  return true;
}

// `= expr` where an item may have a value.
bool parse_optional_value(Parser& p, Cursor& c) {
  return !eat_punct(p, c, "=") || parse_expr(p, c, nullptr);
}

}  // namespace

// --- visibility and generics -------------------------------------------------

constexpr GrammarExample kVisibilityExamples[] = {
    {Rule::Item, "pub fn f() {}"},
    {Rule::Item, "pub(crate) struct S;"},
    {Rule::Item, "pub(self) use a;"},
    {Rule::Item, "pub(super) mod m;"},
    {Rule::Item, "pub(in crate::a) const X: u8 = 1;"},
    {Rule::Item, "struct T(pub (u8, u8), pub(crate) u8);"},
};

bool parse_visibility(Parser& p, Cursor& c) {
  if (!eat_ident(p, c, "pub")) return true;
  if (!peek_group(p, c, Delim::Paren)) return true;
  // `pub (A, B)` in a tuple struct is a public field of a tuple type.
  Cursor inner = enter(p, c);
  if (peek_ident(p, inner, "in")) {
    bump(p, inner);
    if (!parse_path(p, inner, PathStyle::Mod, nullptr)) return false;
    leave(p, inner);
    bump(p, c);
    return true;
  }
  if (peek_ident(p, inner, "crate") || peek_ident(p, inner, "self") ||
      peek_ident(p, inner, "super")) {
    Cursor rest = inner;
    bump(p, rest);
    if (at_end(rest)) bump(p, c);
  }
  return true;
}

constexpr GrammarExample kGenericsExamples[] = {
    {Rule::Item, "fn f<'a, 'b: 'a + 'static, T: Clone + 'a, U = u8, const N: usize>() {}"},
    {Rule::Item, "struct S<T: ?Sized = Vec<u8>, const M: i32 = -1, const K: u8 = { 3 }>(T);"},
    {Rule::Item, "struct E<T:, #[cfg(x)] U,>(T, U);"},
    {Rule::Item, "impl<T> A<T> where T: Copy, for<'x> &'x T: Into<u8>, 'static: {}"},
    {Rule::Item, "trait T where Self: Sized, {}"},
};

bool parse_generics(Parser& p, Cursor& c) {
  if (!peek_punct_char(p, c, '<')) return true;
  bump(p, c);
  for (;;) {
    if (peek_punct_char(p, c, '>')) {
      bump(p, c);
      return true;
    }
    if (!parse_outer_attrs(p, c, nullptr)) return false;
    if (eat_lifetime(p, c)) {
      if (eat_op(p, c, ":")) eat_lifetime_bounds(p, c);
    } else if (eat_ident(p, c, "const")) {
      if (!parse_name(p, c) || !expect_punct(p, c, ":") || !parse_type(p, c, nullptr)) return false;
      if (eat_punct(p, c, "=")) {
        // A block, a literal or a name: a full expression would read `>` as a comparison.
        if (peek_group(p, c, Delim::Brace)) {
          if (!parse_block(p, c)) return false;
        } else if (peek_plain_ident(p, c)) {
          bump(p, c);
        } else if (!eat_signed_literal(p, c)) {
          return fail_here(p, c, "expected a const generic default");
        }
      }
    } else if (peek_plain_ident(p, c)) {
      bump(p, c);
      if (eat_op(p, c, ":") && !parse_optional_bounds(p, c)) return false;
      if (eat_punct(p, c, "=") && !parse_type(p, c, nullptr)) return false;
    } else {
      return fail_here(p, c, "expected a generic parameter or `>`");
    }
    if (!peek_punct_char(p, c, '>') && !expect_punct(p, c, ",")) return false;
  }
}

bool parse_where_clause(Parser& p, Cursor& c) {
  if (!eat_ident(p, c, "where")) return true;
  while (!at_end(c) && !peek_group(p, c, Delim::Brace) && !peek_punct_char(p, c, ';') &&
         !peek_punct_char(p, c, '=')) {
    if (eat_lifetime(p, c)) {
      if (!expect_punct(p, c, ":")) return false;
      eat_lifetime_bounds(p, c);
    } else {
      if (eat_ident(p, c, "for") && !parse_generics(p, c)) return false;
      if (!parse_type(p, c, nullptr) || !expect_punct(p, c, ":")) return false;
      if (!parse_optional_bounds(p, c)) return false;
    }
    if (!eat_punct(p, c, ",")) break;
  }
  return true;
}

// --- functions ----------------------------------------------------------------

namespace {

constexpr GrammarExample kParamExamples[] = {
    {Rule::Item, "fn f(self) {}"},
    {Rule::Item, "fn f(mut self, x: u8) {}"},
    {Rule::Item, "fn f(&self) {}"},
    {Rule::Item, "fn f(&'a mut self, (a, b): (u8, u8),) {}"},
    {Rule::Item, "fn f(self: Box<Self>, #[attr] _: u8) {}"},
    {Rule::Item, "extern \"C\" { fn printf(fmt: *const u8, ...); }"},
    {Rule::Item, "unsafe extern \"C\" fn v(n: i32, mut args: ...) {}"},
};

// `self`, `mut self`, `&self`, `&'a mut self`, each with an optional `: Type`.
bool peek_self_param(const Parser& p, const Cursor& c) {
  Cursor d = c;
  if (eat_punct(p, d, "&")) eat_lifetime(p, d);
  eat_ident(p, d, "mut");
  if (!peek_ident(p, d, "self")) return false;
  bump(p, d);
  return !peek_punct(p, d, "::");
}

bool parse_param(Parser& p, Cursor& c) {
  if (!parse_outer_attrs(p, c, nullptr)) return false;
  if (peek_self_param(p, c)) {
    while (!peek_ident(p, c, "self")) bump(p, c);
    bump(p, c);
    return !eat_op(p, c, ":") || parse_type(p, c, nullptr);
  }
  if (eat_punct(p, c, "...")) return true;
  if (!parse_pat_no_alt(p, c, nullptr) || !expect_punct(p, c, ":")) return false;
  if (eat_punct(p, c, "...")) return true;
  return parse_type(p, c, nullptr);
}

constexpr GrammarExample kFnExamples[] = {
    {Rule::FnItem, "fn f() {}"},
    {Rule::FnItem, "#[inline] pub async fn f(x: u8) -> u8 { x }"},
    {Rule::FnItem, "fn try(dyn: u8, async: u8) -> try::T { try!(dyn.try()) }"},
    {Rule::FnItem, "const unsafe fn f<T>() -> T where T: Default { T::default() }"},
    {Rule::FnItem, "pub(crate) async unsafe extern \"C\" fn f() {}"},
    {Rule::FnItem, "async fn t() { #![allow(unused)] let x = 1; x; }"},
    {Rule::Item, "fn declared(&self) -> impl Iterator<Item = u8>;"},
    {Rule::Item, "safe fn f();"},
};

// `const async unsafe extern "abi"`, each optional, in the order a function
// states them (`safe` may stand for `unsafe`); `async_tok` receives the
// `async` token when there is one.
void eat_fn_qualifiers(const Parser& p, Cursor& c, uint32_t* async_tok) {
  eat_ident(p, c, "const");
  if (peek_ident(p, c, "async")) {
    if (async_tok) *async_tok = c.pos;
    bump(p, c);
  }
  if (!eat_ident(p, c, "unsafe")) eat_ident(p, c, "safe");
  if (eat_ident(p, c, "extern") && peek_literal(p, c)) bump(p, c);
}

// Whether a function follows: its qualifiers, then `fn`.
bool fn_follows(const Parser& p, const Cursor& c) {
  Cursor d = c;
  eat_fn_qualifiers(p, d, nullptr);
  return peek_ident(p, d, "fn");
}

// From the qualifiers on; `out` receives the function's parts when non-null,
// `body` the body's group when there is one.
bool parse_fn_rest(Parser& p, Cursor& c, FnItem* out, bool need_body, uint32_t* body_tok) {
  eat_fn_qualifiers(p, c, out ? &out->async_tok : nullptr);
  if (out) out->fn_tok = c.pos;
  if (!expect_ident(p, c, "fn") || !parse_name(p, c) || !parse_generics(p, c)) return false;
  if (!expect_group(p, c, Delim::Paren)) return false;
  auto param = [](Parser& p, Cursor& in, void*) { return parse_param(p, in); };
  if (!parse_comma_group(p, c, param)) return false;
  if (eat_punct(p, c, "->") && !parse_type(p, c, nullptr)) return false;
  if (!parse_where_clause(p, c)) return false;
  if (!need_body && eat_punct(p, c, ";")) return true;
  if (!peek_group(p, c, Delim::Brace))
    return fail_here(p, c, need_body ? "expected `{`" : "expected `{` or `;`");
  Cursor body = enter(p, c);
  bool ok = out ? parse_block_contents(p, body, &out->inner_attrs, &out->stmts)
                : parse_block_contents(p, body, nullptr, nullptr);
  if (!ok) return false;
  observe_contents(p, Rule::Block, c);
  *body_tok = c.pos;
  bump(p, c);
  return true;
}

// --- data types ---------------------------------------------------------------

constexpr GrammarExample kStructItemExamples[] = {
    {Rule::Item, "struct Unit;"},
    {Rule::Item, "struct Pair<T>(pub T, T) where T: Copy;"},
    {Rule::Item, "struct Named<'a> where Self: 'a { pub a: &'a u8, #[doc = \"b\"] b: u8, }"},
    {Rule::Item, "struct Empty {}"},
    {Rule::Item, "union U { a: u32, b: f32 }"},
    {Rule::Item,
     "enum E<T> { A, B(T, u8), C { x: T }, D = 4, #[cfg(x)] F = 1 << 3, }"},
};

bool parse_named_fields(Parser& p, Cursor& c) {
  if (!expect_group(p, c, Delim::Brace)) return false;
  return parse_comma_group(p, c, [](Parser& p, Cursor& in, void*) {
    return parse_outer_attrs(p, in, nullptr) && parse_visibility(p, in) && parse_name(p, in) &&
           expect_punct(p, in, ":") && parse_type(p, in, nullptr);
  });
}

bool parse_tuple_fields(Parser& p, Cursor& c) {
  return parse_comma_group(p, c, [](Parser& p, Cursor& in, void*) {
    return parse_outer_attrs(p, in, nullptr) && parse_visibility(p, in) &&
           parse_type(p, in, nullptr);
  });
}

bool parse_struct_rest(Parser& p, Cursor& c) {
  if (!parse_name(p, c) || !parse_generics(p, c)) return false;
  // The place of the where clause depends on the form. A tuple struct has it after the fields and
  // then needs `;`, as in `struct Pair<T>(pub T, T) where T: Copy;`. The unit and named forms have
  // it before `;` or the braces.
  if (peek_group(p, c, Delim::Paren)) {
    return parse_tuple_fields(p, c) && parse_where_clause(p, c) && expect_punct(p, c, ";");
  }
  if (!parse_where_clause(p, c)) return false;
  if (eat_punct(p, c, ";")) return true;
  if (!peek_group(p, c, Delim::Brace)) {
    static constexpr StringView kNext[] = {"`(`", "`{`", "`;`"};
    return fail_expected(p, c, kNext, count_of(kNext));
  }
  return parse_named_fields(p, c);
}

bool parse_union_rest(Parser& p, Cursor& c) {
  return parse_name(p, c) && parse_generics(p, c) && parse_where_clause(p, c) &&
         parse_named_fields(p, c);
}

bool parse_enum_rest(Parser& p, Cursor& c) {
  if (!parse_name(p, c) || !parse_generics(p, c) || !parse_where_clause(p, c) ||
      !expect_group(p, c, Delim::Brace))
    return false;
  return parse_comma_group(p, c, [](Parser& p, Cursor& in, void*) {
    if (!parse_outer_attrs(p, in, nullptr) || !parse_visibility(p, in) || !parse_name(p, in))
      return false;
    if (peek_group(p, in, Delim::Brace)) {
      if (!parse_named_fields(p, in)) return false;
    } else if (peek_group(p, in, Delim::Paren)) {
      if (!parse_tuple_fields(p, in)) return false;
    }
    return parse_optional_value(p, in);
  });
}

// --- traits and impls -----------------------------------------------------------

constexpr GrammarExample kTraitExamples[] = {
    {Rule::Item,
     "pub unsafe trait T<U>: Send + Sync where U: Copy {"
     "  #![allow(x)]"
     "  type A;"
     "  type G<'a>: Iterator<Item = &'a U> where Self: 'a;"
     "  const N: usize = 3;"
     "  fn f(&self) -> u8;"
     "  fn g() {}"
     "  m!();"
     "}"},
    {Rule::Item, "auto trait Marker {}"},
    {Rule::Item, "trait Empty: {}"},
    {Rule::Item,
     "impl<T> Tr for S<T> { type A = u8; const N: usize = 1; fn f(&self) -> u8 { 0 } }"},
    {Rule::Item, "impl S { pub const fn new() -> Self { S } }"},
    {Rule::Item, "unsafe impl<T: Send> Send for W<T> {}"},
    {Rule::Item, "impl !Send for X {}"},
    {Rule::Item, "impl ! {}"},
    {Rule::Item, "impl !! {}"},
    {Rule::Item, "impl ! where T: Copy {}"},
    {Rule::Item, "impl<'a> dyn Tr + 'a {}"},
    {Rule::Item, "impl<T> Tr for T { default fn f() {} default type A = u8; }"},
};

bool parse_trait_rest(Parser& p, Cursor& c) {
  if (!parse_name(p, c) || !parse_generics(p, c)) return false;
  if (eat_op(p, c, ":") && !parse_optional_bounds(p, c)) return false;
  return parse_where_clause(p, c) && parse_item_group(p, c);
}

// `impl<..>` opens generics unless it is `impl <T as Tr>::A`, a qualified type.
bool impl_has_generics(const Parser& p, const Cursor& c) {
  if (!peek_punct_char(p, c, '<')) return false;
  Cursor d = c;
  bump(p, d);
  if (peek_punct_char(p, d, '>') || peek_punct_char(p, d, '\'') || peek_punct_char(p, d, '#') ||
      peek_ident(p, d, "const"))
    return true;
  if (!peek_plain_ident(p, d)) return false;
  bump(p, d);
  return peek_punct_char(p, d, '>') || peek_punct_char(p, d, ',') || is_op(p, d, ":") ||
         peek_punct_char(p, d, '=');
}

// `impl !Trait for T` is a negative impl, `impl ! {}` one of the never type:
// as in the compiler, `!` is the polarity only where a type can follow it.
bool peek_negative(const Parser& p, const Cursor& c) {
  if (!peek_punct_char(p, c, '!')) return false;
  Cursor d = next_of(p, c);
  // In `impl !! {}` a second `!` follows, so the first is the polarity and the second is the never
  // type. In `impl ! {}` a brace follows, so the lone `!` must stay for `parse_type`.
  return !at_end(d) && !peek_group(p, d, Delim::Brace) && !peek_ident(p, d, "where");
}

bool parse_impl_rest(Parser& p, Cursor& c) {
  if (impl_has_generics(p, c) && !parse_generics(p, c)) return false;
  eat_ident(p, c, "const");
  if (peek_negative(p, c)) bump(p, c);
  if (!parse_type(p, c, nullptr)) return false;
  if (eat_ident(p, c, "for") && !parse_type(p, c, nullptr)) return false;
  return parse_where_clause(p, c) && parse_item_group(p, c);
}

// --- other items --------------------------------------------------------------

constexpr GrammarExample kUseExamples[] = {
    {Rule::Item, "use a;"},
    {Rule::Item, "use ::a::b::{self, c::*, d as e, f as _, g::{h, i,},};"},
    {Rule::Item, "use crate::a::*;"},
    {Rule::Item, "use {a, b};"},
    {Rule::Item, "pub use super::X;"},
};

bool parse_use_tree(Parser& p, Cursor& c) {
  // Nested braces recurse through `parse_comma_group` back into this function, so the guard bounds
  // how deep a `use` tree can go.
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  eat_punct(p, c, "::");
  // Each turn reads one step of the path. For `a::b::{self, c::*}` the turns read `a`, `b` and
  // then the group, whose elements start trees of their own. `*` and a group end the tree at once,
  // so nothing can follow them, and a `::` must lead to another step.
  for (;;) {
    if (eat_punct(p, c, "*")) return true;
    if (peek_group(p, c, Delim::Brace)) {
      auto each = [](Parser& p, Cursor& in, void*) { return parse_use_tree(p, in); };
      return parse_comma_group(p, c, each);
    }
    if (!peek_path_segment(p, c)) return fail_here(p, c, "expected an identifier, `*` or `{`");
    bump(p, c);
    if (eat_punct(p, c, "::")) continue;
    if (eat_ident(p, c, "as")) return parse_name(p, c, true);
    return true;
  }
}

constexpr GrammarExample kItemExamples[] = {
    {Rule::Item, "#[derive(Debug)] #[repr(C)] struct S;"},
    {Rule::Item, "/// Documented.\nfn f() {}"},
    {Rule::Item, "mod m;"},
    {Rule::Item, "pub mod m { #![allow(x)] fn f() {} mod n {} }"},
    {Rule::Item, "const X: u8 = 1 + 2;"},
    {Rule::Item, "const _: () = ();"},
    {Rule::Item, "static mut Y: [u8; 2] = [0; 2];"},
    {Rule::Item, "type A<T> = Vec<T>;"},
    {Rule::Item, "type B<T> where T: Copy = Vec<T>;"},
    {Rule::Item, "extern \"C\" { static E: u8; safe static F: u8; fn g(); }"},
    {Rule::Item, "unsafe extern { pub safe fn h(); }"},
    {Rule::Item, "extern {}"},
    {Rule::Item, "extern crate alloc;"},
    {Rule::Item, "extern crate self as me;"},
    {Rule::Item, "macro_rules! m { ($x:expr) => { $x }; }"},
    {Rule::Item, "macro_rules! m ( () => {} );"},
    {Rule::Item, "macro_rules! m [ () => {} ];"},
    {Rule::Item, "thread_local! { static T: u8 = 0; }"},
    {Rule::Item, "a::b!(x);"},
};

// A macro's arguments where they end an item: `;` follows a parenthesis or
// bracket group.
bool parse_item_macro_args(Parser& p, Cursor& c) {
  const Token* g = peek_macro_group(p, c);
  if (!g) return fail_here(p, c, "expected `(`, `[` or `{`");
  const bool brace = g->delim == Delim::Brace;
  bump(p, c);
  return brace || expect_punct(p, c, ";");
}

bool parse_macro_rules_rest(Parser& p, Cursor& c) {
  bump(p, c);  // `!` and the name, which the word's test saw
  bump(p, c);
  return parse_item_macro_args(p, c);
}

bool parse_auto_trait_rest(Parser& p, Cursor& c) {
  return expect_ident(p, c, "trait") && parse_trait_rest(p, c);
}

bool parse_mod_rest(Parser& p, Cursor& c) {
  if (!parse_name(p, c)) return false;
  if (eat_punct(p, c, ";")) return true;
  if (!peek_group(p, c, Delim::Brace)) {
    static constexpr StringView kNext[] = {"`;`", "`{`"};
    return fail_expected(p, c, kNext, count_of(kNext));
  }
  return parse_item_group(p, c);
}

bool parse_use_rest(Parser& p, Cursor& c) {
  return parse_use_tree(p, c) && expect_punct(p, c, ";");
}

bool parse_const_rest(Parser& p, Cursor& c) {
  return parse_name(p, c, true) && expect_punct(p, c, ":") && parse_type(p, c, nullptr) &&
         parse_optional_value(p, c) && expect_punct(p, c, ";");
}

bool parse_static_rest(Parser& p, Cursor& c) {
  eat_ident(p, c, "mut");
  return parse_name(p, c) && expect_punct(p, c, ":") && parse_type(p, c, nullptr) &&
         parse_optional_value(p, c) && expect_punct(p, c, ";");
}

bool parse_type_alias_rest(Parser& p, Cursor& c) {
  if (!parse_name(p, c) || !parse_generics(p, c)) return false;
  if (eat_op(p, c, ":") && !parse_optional_bounds(p, c)) return false;
  if (!parse_where_clause(p, c)) return false;
  if (eat_punct(p, c, "=") && (!parse_type(p, c, nullptr) || !parse_where_clause(p, c)))
    return false;
  return expect_punct(p, c, ";");
}

bool parse_extern_rest(Parser& p, Cursor& c) {
  if (eat_ident(p, c, "crate")) {
    if (!eat_ident(p, c, "self") && !parse_name(p, c)) return false;
    if (eat_ident(p, c, "as") && !parse_name(p, c, true)) return false;
    return expect_punct(p, c, ";");
  }
  if (peek_literal(p, c)) bump(p, c);
  return parse_item_group(p, c);
}

// What follows a word that also begins expressions or names a path, when the
// word begins an item.
bool name_follows(const Parser& p, const Cursor& after) { return peek_plain_ident(p, after); }
bool trait_follows(const Parser& p, const Cursor& after) { return peek_ident(p, after, "trait"); }
// Not `const {}` (a block) or `const move || ..` (a closure).
bool const_item_follows(const Parser& p, const Cursor& after) {
  return peek_kind(p, after, TokKind::Ident) && !peek_ident(p, after, "move");
}
// Not `static || ..` (a closure).
bool static_item_follows(const Parser& p, const Cursor& after) {
  return peek_ident(p, after, "mut") || peek_plain_ident(p, after);
}
bool macro_rules_follows(const Parser& p, const Cursor& after) {
  return peek_punct(p, after, "!") && peek_plain_ident(p, next_of(p, after));
}

// The words that begin an item other than a function, after the visibility
// and `unsafe` or `safe`, each with the rest of its item. In a block the same
// words may begin an expression, so there `in_block` decides from the token
// after the word (null: always an item). A `contextual` word is an
// identifier wherever its test fails, in a module too (`union!()`,
// `macro_rules!()` are macro calls); the others are keywords there, and what
// follows them must fit.
struct ItemWord {
  const char* word;
  bool (*rest)(Parser& p, Cursor& c);  // from the token after the word
  bool (*in_block)(const Parser& p, const Cursor& after);
  bool contextual;
};

constexpr ItemWord kItemWords[] = {
    {"struct", parse_struct_rest, nullptr, false},
    {"enum", parse_enum_rest, nullptr, false},
    {"union", parse_union_rest, name_follows, true},
    {"auto", parse_auto_trait_rest, trait_follows, false},
    {"trait", parse_trait_rest, nullptr, false},
    {"impl", parse_impl_rest, nullptr, false},
    {"mod", parse_mod_rest, nullptr, false},
    {"use", parse_use_rest, nullptr, false},
    {"const", parse_const_rest, const_item_follows, false},
    {"static", parse_static_rest, static_item_follows, false},
    {"type", parse_type_alias_rest, nullptr, false},
    {"extern", parse_extern_rest, nullptr, false},
    {"macro_rules", parse_macro_rules_rest, macro_rules_follows, true},
};

// The row whose word is at `c`, its contextual test passed; null when none.
const ItemWord* item_word_at(const Parser& p, const Cursor& c) {
  const Token* t = peek(p, c);
  if (!t || t->kind != TokKind::Ident) return nullptr;
  const StringView w = p.buf.str(*t);
  for (const ItemWord& row : kItemWords) {
    if (w != row.word) continue;
    if (row.contextual && !row.in_block(p, next_of(p, c))) return nullptr;
    return &row;
  }
  return nullptr;
}

// After the visibility: every item but a function, which the caller tried.
bool parse_item_kind(Parser& p, Cursor& c) {
  if (!eat_ident(p, c, "unsafe")) eat_ident(p, c, "safe");
  if (const ItemWord* row = item_word_at(p, c)) {
    bump(p, c);
    return row->rest(p, c);
  }
  // A macro call; only `macro_rules!` takes a name before its group.
  if (peek_path_segment(p, c) || peek_punct(p, c, "::")) {
    return parse_path(p, c, PathStyle::Mod, nullptr) && expect_punct(p, c, "!") &&
           parse_item_macro_args(p, c);
  }
  return fail_here(p, c, "expected an item");
}

// Specialisation's `default fn` / `default type` in impls; `default!()` stays a macro.
void eat_default(const Parser& p, Cursor& c) {
  if (peek_ident(p, c, "default") && peek_kind(p, next_of(p, c), TokKind::Ident)) bump(p, c);
}

}  // namespace

bool parse_item(Parser& p, Cursor& c, Range* out) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  uint32_t begin = c.pos;
  if (!parse_outer_attrs(p, c, nullptr) || !parse_visibility(p, c)) return false;
  eat_default(p, c);
  uint32_t body = kNoToken;
  bool ok = fn_follows(p, c) ? parse_fn_rest(p, c, nullptr, false, &body)
                             : parse_item_kind(p, c);
  if (!ok) return false;
  Range range{begin, c.pos};
  // Only a function with a body is what the function-item parser reads.
  if (body != kNoToken) observe(p, Rule::FnItem, range, c.scope);
  observe(p, Rule::Item, range, c.scope);
  if (out) *out = range;
  return true;
}

// The same heads as parse_item reads, each word tested as kItemWords says;
// `async {}` is a block unless a function follows.
bool can_begin_item(const Parser& p, const Cursor& c) {
  const Cursor d = past_outer_attrs(p, c);
  if (peek_ident(p, d, "pub") || fn_follows(p, d)) return true;
  const Cursor after = next_of(p, d);
  // `unsafe {}` is a block; `safe` is a word like any other but before an
  // item (`safe fn` is a function, read above).
  if (peek_ident(p, d, "unsafe")) return !at_end(after) && !peek_group(p, after, Delim::Brace);
  if (peek_ident(p, d, "safe")) return peek_ident(p, after, "static");
  const ItemWord* row = item_word_at(p, d);
  return row && (!row->in_block || row->in_block(p, after));
}

constexpr GrammarExample kFnItemExamples[] = {
    {Rule::FnItem, "#[a] #[b] async fn t() -> Result<(), E> { Ok(()) }"},
    {Rule::FnItem, "async fn t<T: Tr>(x: T) where T: Send { #![a] #[b] f(x).await; }"},
};

bool parse_fn_item(Parser& p, Cursor& c, FnItem* out) {
  DepthGuard guard(p, c);
  if (!guard.ok()) return false;
  uint32_t begin = c.pos;
  if (!parse_outer_attrs(p, c, out ? &out->outer_attrs : nullptr) || !parse_visibility(p, c))
    return false;
  eat_default(p, c);
  uint32_t body = kNoToken;
  if (!parse_fn_rest(p, c, out, true, &body)) return false;
  if (out) {
    out->body = body;
    out->range = Range{begin, c.pos};
  }
  return true;
}

constexpr GrammarExample kFileExamples[] = {
    {Rule::File, ""},
    {Rule::File, "#![no_std]\n//! Crate docs.\nuse a::b;\nfn main() {}\nmod m {}"},
};

// Inner attributes are accepted just at the top, before the first item. An empty file succeeds.
// The first item that fails ends the parse, with no attempt to resume at the next one.
bool parse_file(Parser& p, Cursor& c) {
  parse_inner_attrs(p, c);
  while (!at_end(c)) {
    if (!parse_item(p, c, nullptr)) return false;
  }
  return true;
}

ExampleTables item_examples() {
  // The example arrays are local to this file and get out through this table, so a new array has
  // to be added here too. The table is static because the result points to it after the function
  // returns.
  static constexpr ExampleTable kTables[] = {
      {"parse_visibility", kVisibilityExamples, count_of(kVisibilityExamples)},
      {"parse_generics", kGenericsExamples, count_of(kGenericsExamples)},
      {"parse_param", kParamExamples, count_of(kParamExamples)},
      {"parse_fn_rest", kFnExamples, count_of(kFnExamples)},
      {"parse_struct_rest", kStructItemExamples, count_of(kStructItemExamples)},
      {"parse_trait_rest", kTraitExamples, count_of(kTraitExamples)},
      {"parse_use_tree", kUseExamples, count_of(kUseExamples)},
      {"parse_item_kind", kItemExamples, count_of(kItemExamples)},
      {"parse_fn_item", kFnItemExamples, count_of(kFnItemExamples)},
      {"parse_file", kFileExamples, count_of(kFileExamples)},
  };
  return {kTables, count_of(kTables)};
}

}  // namespace vx
