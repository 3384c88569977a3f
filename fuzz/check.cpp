/*
 * Checks one macro expansion against its input and aborts with a message on the first broken rule.
 * expand_and_check runs the expansion twice: check_output judges the first result, and the second
 * must match it token for token. check_output validates the tree structure first, because the
 * later steps walk by `skip` and read texts on trust. It then checks spans, then origins, and last
 * the shape that the macro's id calls for. The is_* helpers mostly answer whether a shape matches,
 * but some call fail themselves once a shape is recognised and a detail in it is wrong.
 */
#include "check.h"

#include "syntax/syntax.h"
#include "text_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::fuzz {

namespace {

bool valid_utf8(std::string_view s) { return text::invalid_utf8_at(s) == s.size(); }

// Any byte from 0x80 up passes, so non-ASCII names are accepted without a Unicode table;
// check_generated tests the UTF-8 separately.
bool ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

bool is_ident_text(std::string_view s) {
  // The raw prefix is dropped only when something follows it. A bare `r#` keeps its `#` and fails
  // below, and `r#1` fails because `1` cannot start a name.
  if (s.size() > 2 && s[0] == 'r' && s[1] == '#') s.remove_prefix(2);
  if (s.empty() || !ident_start(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!ident_char(static_cast<unsigned char>(c))) return false;
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits only, with no suffix and no leading zero: `0` and `10` pass, `007` and `1u8` do not.
bool is_decimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return s.size() == 1 || s[0] != '0';
}

// Texts are compared by content, since the two buffers may store them at different offsets.
// Origins count too, so a copied tree must keep the origin of each token inside it, not just of
// its root.
bool same_token(const TokenBuf& a, const Token& x, const TokenBuf& b, const Token& y) {
  if (x.kind != y.kind || x.skip != y.skip || x.span != y.span || x.origin != y.origin)
    return false;
  switch (x.kind) {
    case TokKind::Group: return x.delim == y.delim && x.open == y.open && x.close == y.close;
    case TokKind::Punct: return x.ch == y.ch && x.spacing == y.spacing;
    case TokKind::Ident:
    case TokKind::Literal: return a.str(x) == b.str(y);
  }
  return false;
}

// Indexes of the top-level trees.
std::vector<uint32_t> top_trees(const TokenBuf& buf) {
  // `skip` counts a tree's own token plus its contents, so a group with skip 3 followed by a punct
  // gives 0 and 3. A zero skip would loop forever, which is why check_tree has to run first.
  std::vector<uint32_t> trees;
  for (uint32_t i = 0; i < buf.size(); i += buf[i].skip) trees.push_back(i);
  return trees;
}

bool punct_at(const TokenBuf& b, uint32_t i, char c, Spacing s) {
  return b[i].kind == TokKind::Punct && b[i].ch == c && b[i].spacing == s;
}

// `::core::compile_error!{ "text" }` from `at`; its message in `text`.
bool is_compile_error(const TokenBuf& b, const std::vector<uint32_t>& t, std::string* text) {
  // The eight trees are `:` `:` `core` `:` `:` `compile_error` `!` and the brace group.
  if (t.size() != 8) return false;
  if (!punct_at(b, t[0], ':', Spacing::Joint) || !punct_at(b, t[1], ':', Spacing::Alone) ||
      !b.is_ident(t[2], "core") || !punct_at(b, t[3], ':', Spacing::Joint) ||
      !punct_at(b, t[4], ':', Spacing::Alone) || !b.is_ident(t[5], "compile_error") ||
      !punct_at(b, t[6], '!', Spacing::Alone))
    return false;
  const Token& g = b[t[7]];
  // A skip of 2 means the group holds exactly one token, which makes the read at `t[7] + 1` valid.
  if (g.kind != TokKind::Group || g.delim != Delim::Brace || g.skip != 2) return false;
  const Token& lit = b[t[7] + 1];
  if (lit.kind != TokKind::Literal || !is_string_literal(b.str(lit))) return false;
  // The shape is settled by now, so a span mismatch is a broken invariant and not a reason to
  // return false. The path with its `!` shares one span and the braces with the literal share
  // another; the two may differ.
  for (int k = 1; k < 7; ++k)
    if (b[t[k]].span != b[t[0]].span) fail("compile error: path and `!` differ in span");
  if (g.open != g.span || g.close != g.span || lit.span != g.span)
    fail("compile error: braces and literal differ in span");
  if (text) *text = std::string(b.str(lit));
  return true;
}

bool is_block(const TokenBuf& b, const std::vector<uint32_t>& t) {
  return t.size() == 1 && b[t[0]].kind == TokKind::Group && b[t[0]].delim == Delim::Brace &&
         b[t[0]].skip > 1;
}

// `compile_error ! ( "stream select macro needs at least two arguments." )`
bool is_count_error(const TokenBuf& b, const std::vector<uint32_t>& t) {
  if (t.size() != 3 || !b.is_ident(t[0], "compile_error") ||
      !punct_at(b, t[1], '!', Spacing::Alone))
    return false;
  const Token& g = b[t[2]];
  if (g.kind != TokKind::Group || g.delim != Delim::Paren || g.skip != 2) return false;
  if (b.str(t[2] + 1) != "\"stream select macro needs at least two arguments.\"") return false;
  // Runs over the whole buffer, not just the three top-level trees, so the literal inside the
  // parentheses is covered.
  for (uint32_t i = 0; i < b.size(); ++i)
    if (b[i].span != kCallSite) fail("count error: a token not at the call site");
  return true;
}

// `#[::core::prelude::v1::test]` then a function item ending in its body.
bool is_test_fn(const TokenBuf& b, const std::vector<uint32_t>& t) {
  if (t.size() < 4 || !punct_at(b, t[0], '#', Spacing::Alone)) return false;
  const Token& g = b[t[1]];
  if (g.kind != TokKind::Group || g.delim != Delim::Bracket) return false;
  static constexpr std::string_view kPath[] = {":", ":", "core", ":", ":", "prelude", ":", ":",
                                               "v1", ":", ":", "test"};
  // The path has 12 tokens, so the bracket group must have a skip of 13. This also keeps the
  // indexing below inside the group.
  if (g.skip != 1 + std::size(kPath)) return false;
  for (size_t k = 0; k < std::size(kPath); ++k) {
    const Token& x = b[t[1] + 1 + static_cast<uint32_t>(k)];
    // A punct is matched by its character alone; its spacing is not compared.
    bool ok = x.kind == TokKind::Punct ? kPath[k].size() == 1 && x.ch == kPath[k][0]
                                       : x.kind == TokKind::Ident && b.str(x) == kPath[k];
    if (!ok || x.span != kCallSite) return false;
  }
  // Only `async` ahead of `fn` is refused, and only among top-level trees, so an `async` block
  // inside the body is fine.
  bool has_fn = false;
  for (size_t k = 2; k < t.size(); ++k) {
    if (b.is_ident(t[k], "fn")) has_fn = true;
    if (!has_fn && b.is_ident(t[k], "async")) fail("test attribute: `async` left in the output");
  }
  const Token& body = b[t.back()];
  return has_fn && body.kind == TokKind::Group && body.delim == Delim::Brace;
}

// Where an origin points: the arguments first, then the input.
const Token* origin_token(const Invocation& inv, uint32_t origin, const TokenBuf** src) {
  // With 3 argument tokens, origins 0 to 2 name arguments and origin 5 names input token 2. Past
  // the first branch, `origin - nargs` cannot wrap.
  const uint32_t nargs = inv.args->size();
  if (origin < nargs) {
    *src = inv.args;
    return &(*inv.args)[origin];
  }
  if (origin - nargs < inv.input->size()) {
    *src = inv.input;
    return &(*inv.input)[origin - nargs];
  }
  return nullptr;
}

void check_origin_copy(const Invocation& inv, const TokenBuf& out, uint32_t i) {
  const TokenBuf* src = nullptr;
  const Token* from = origin_token(inv, out[i].origin, &src);
  if (!from) fail("output names an origin outside the input");
  const uint32_t k = static_cast<uint32_t>(from - src->toks.data());
  // Sizes are compared before the contents, so the loop stays within the source tree.
  if (out[i].skip != from->skip) fail("origin copy: the tree changed size");
  for (uint32_t d = 0; d < out[i].skip; ++d)
    if (!same_token(out, out[i + d], *src, (*src)[k + d]))
      fail("origin copy: the tree differs from the input tree it names", out.str(i + d));
}

// Covers tokens that the expansion made itself. Groups and puncts need nothing here, as check_tree
// has already checked their fields.
void check_generated(const TokenBuf& out, const Token& t) {
  if (t.kind == TokKind::Ident) {
    std::string_view s = out.str(t);
    if (!valid_utf8(s) || !is_ident_text(s)) fail("generated identifier is not one", s);
  } else if (t.kind == TokKind::Literal) {
    std::string_view s = out.str(t);
    if (!valid_utf8(s) || !(is_decimal(s) || is_string_literal(s)))
      fail("generated literal is not one", s);
  }
}

// The expansion reads back by the engine's own grammar: a template that
// writes something that is no Rust shows here. Output nests a few levels
// deeper than its input, so only the depth limit may stop it.
void check_reparses(const TokenBuf& out, bool item) {
  Parser p(out);
  if (parse_whole(p, top_cursor(p), item ? Rule::Item : Rule::Expr)) return;
  const std::string& msg = p.error.text;
  // The depth limit is recognised by its wording, so this text must stay in step with the parser's
  // message.
  if (msg.find("nests too deeply") != std::string::npos) return;
  fail("the expansion does not parse as Rust", msg);
}

}  // namespace

void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s", what);
  // A string_view need not end in NUL, so the length is passed explicitly, capped at 200 bytes.
  if (!detail.empty())
    std::fprintf(stderr, " [%.*s]", static_cast<int>(detail.size() > 200 ? 200 : detail.size()),
                 detail.data());
  std::fprintf(stderr, "\n");
  std::abort();
}

// Accepts only the plain quoted form; raw strings, byte strings and suffixed literals fail on
// their first or last character.
bool is_string_literal(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"' || !valid_utf8(s)) return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\r') return false;
    if (c != '\\') continue;
    // Steps onto the escaped character, which must come before the closing quote. In the three
    // characters `"\"`, i becomes 2 and 2 + 1 reaches the size, so the literal is refused as
    // unclosed.
    if (++i + 1 >= s.size()) return false;
    switch (s[i]) {
      case 'n': case 'r': case 't': case '\\': case '0': case '\'': case '"': case '\n':
        break;
      case 'x':
        // The first digit stops at 7 because Rust limits `\x` in a string to 7F. The bound leaves
        // room for two digits and the closing quote.
        if (i + 3 >= s.size() || s[i + 1] < '0' || s[i + 1] > '7' || !is_hex(s[i + 2]))
          return false;
        i += 2;
        break;
      case 'u': {
        // One to six hex digits in braces. The closing brace must lie before the final quote, and
        // i is left on it for the loop to step past.
        size_t j = i + 1;
        if (j >= s.size() || s[j] != '{') return false;
        size_t digits = 0;
        for (++j; j < s.size() && is_hex(s[j]); ++j) ++digits;
        if (digits == 0 || digits > 6 || j >= s.size() - 1 || s[j] != '}') return false;
        i = j;
        break;
      }
      default: return false;
    }
  }
  return true;
}

void check_tree(const TokenBuf& buf, const char* what) {
  std::vector<uint32_t> ends;  // where each open group's contents end
  const uint32_t n = buf.size();
  for (uint32_t i = 0; i < n; ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    const Token& t = buf[i];
    // Popping leaves only ends beyond i, so `limit - i` is at least 1. With an outer group at 0 of
    // skip 4, a group at 2 may have a skip of at most 2.
    const uint32_t limit = ends.empty() ? n : ends.back();
    if (t.skip == 0 || t.skip > limit - i) fail("a tree overruns its group", what);
    switch (t.kind) {
      case TokKind::Group:
        if (static_cast<unsigned>(t.delim) > 3) fail("bad delimiter", what);
        if (t.skip > 1) ends.push_back(i + t.skip);
        break;
      case TokKind::Punct:
        if (t.skip != 1 || !is_punct_char(t.ch)) fail("bad punctuation", what);
        if (static_cast<unsigned>(t.spacing) > 1) fail("bad spacing", what);
        break;
      case TokKind::Ident:
      case TokKind::Literal:
        // The offset is tested before the subtraction, which would otherwise wrap for an offset
        // beyond the text.
        if (t.skip != 1 || t.len == 0 || t.text > buf.text.size() ||
            t.len > buf.text.size() - t.text)
          fail("token text outside the buffer", what);
        break;
      default: fail("bad token kind", what);
    }
  }
}

bool same_tokens(const TokenBuf& a, const TokenBuf& b) {
  if (a.size() != b.size()) return false;
  for (uint32_t i = 0; i < a.size(); ++i)
    if (!same_token(a, a[i], b, b[i])) return false;
  return true;
}

void check_output(const Invocation& inv, const TokenBuf& out) {
  const TokenBuf& args = *inv.args;
  const TokenBuf& input = *inv.input;
  if (out.size() == 0) fail("empty output");
  check_tree(out, "output");

  // Span ids can be anything below the host's count, so keep a sorted list.
  std::vector<SpanId> seen{kCallSite};
  auto note = [&seen](const Token& t) {
    seen.push_back(t.span);
    if (t.kind == TokKind::Group) seen.push_back(t.open), seen.push_back(t.close);
  };
  for (uint32_t i = 0; i < args.size(); ++i) {
    // origin_token uses origins as plain indexes, so wrong numbering in the input would make the
    // copy check below compare the wrong trees.
    if (args[i].origin != i) fail("host: argument origins are not pre-order indexes");
    note(args[i]);
  }
  for (uint32_t i = 0; i < input.size(); ++i) {
    if (input[i].origin != args.size() + i) fail("host: input origins are not pre-order indexes");
    note(input[i]);
  }
  std::sort(seen.begin(), seen.end());
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    const bool group = t.kind == TokKind::Group;
    // Only groups have their open and close spans tested; other tokens repeat their own span.
    for (SpanId s : {t.span, group ? t.open : t.span, group ? t.close : t.span})
      if (!std::binary_search(seen.begin(), seen.end(), s))
        fail("output span is neither the call site nor an input span");
  }

  // A copied tree is compared whole and stepped over. A generated group advances by one token, so
  // its contents are visited too and may mix copies with generated tokens.
  for (uint32_t i = 0; i < out.size();) {
    if (out[i].origin != kNoOrigin) {
      check_origin_copy(inv, out, i);
      i += out[i].skip;
    } else {
      check_generated(out, out[i]);
      ++i;
    }
  }

  const std::vector<uint32_t> trees = top_trees(out);
  std::string message;
  // A compile error is a valid outcome for every macro, so this comes before the shape checks. The
  // test attribute with arguments must give exactly this message, quotes included.
  if (is_compile_error(out, trees, &message)) {
    if (inv.id == MacroId::Test && args.size() != 0 && message != "\"invalid argument\"")
      fail("test attribute with arguments: not \"invalid argument\"", message);
    return;
  }
  if (inv.id == MacroId::Test && args.size() != 0)
    fail("test attribute with arguments: not a compile error");
  switch (inv.id) {
    case MacroId::Test:
      if (!is_test_fn(out, trees)) fail("test attribute: output is no test function");
      check_reparses(out, true);
      return;
    case MacroId::StreamSelect:
      // The count error is a bare `compile_error`, which is_compile_error does not match, so it
      // needs its own exit before the block check.
      if (is_count_error(out, trees)) return;
      [[fallthrough]];
    case MacroId::Select:
    case MacroId::SelectBiased:
      // A path operand is polled in place, through `let mut $path = ..`,
      // which is no Rust for a path of several segments; so no read-back.
      if (!is_block(out, trees)) fail("output is neither a compile error nor one block");
      return;
    default:
      if (!is_block(out, trees)) fail("output is neither a compile error nor one block");
      check_reparses(out, false);
  }
}

void expand(const Invocation& inv, TokenBuf& out) {
  if (kMacros[static_cast<size_t>(inv.id)].attribute)
    vx::expand(inv.id, *inv.args, *inv.input, out);
  else
    vx::expand(inv.id, *inv.input, *inv.args, out);
}

void expand_and_check(const Invocation& inv) {
  TokenBuf first, second;
  expand(inv, first);
  // A recorded fault is reported before the output checks, so the message names the cause and not
  // a symptom in the tokens.
  if (!first.fault.empty()) fail("internal fault", first.fault);
  check_output(inv, first);
  expand(inv, second);
  if (!same_tokens(first, second)) fail("the same input expanded to different tokens");
}

}  // namespace vx::fuzz
