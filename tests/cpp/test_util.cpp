/*
 * Builds tokens from annotated Rust text, runs a macro or a grammar rule over them, and words the
 * outcome as strings or gtest assertion results. lex_marked is the common way in: it takes the
 * error marks out of the text and keeps their offsets, so a test's text itself says where an error
 * must land. Macro checks go through expand_text and then either token_diff, for a good expansion,
 * or compile_errors; grammar checks go through lex_into and the parser. Both kinds of expected
 * failure end in Landing, which compares reported spans with the marks. A span is an index into
 * the SpanTable filled while lexing, so it has meaning only beside that table and its texts.
 */
#include "test_util.h"

#include <algorithm>
#include <sstream>
#include <utility>

// Each name is its enumerator spelt out, and -Wswitch (an error here) makes
// every switch name every member.
#define VXT_NAME(Enum, member) \
  case Enum::member: *os << #member; return

namespace vx {

// These overloads stand in namespace vx because gtest, like name_of below, finds PrintTo through
// the namespace of its argument. A value that is no enumerator falls past the switch and prints as
// its number, such as `TokKind(9)`.
void PrintTo(TokKind k, std::ostream* os) {
  switch (k) {
    VXT_NAME(TokKind, Group);
    VXT_NAME(TokKind, Ident);
    VXT_NAME(TokKind, Punct);
    VXT_NAME(TokKind, Literal);
  }
  *os << "TokKind(" << static_cast<int>(k) << ")";
}

void PrintTo(Delim d, std::ostream* os) { *os << text::delim_name(d); }

void PrintTo(Spacing s, std::ostream* os) {
  switch (s) {
    VXT_NAME(Spacing, Alone);
    VXT_NAME(Spacing, Joint);
  }
  *os << "Spacing(" << static_cast<int>(s) << ")";
}

void PrintTo(ExprKind k, std::ostream* os) {
  switch (k) {
    VXT_NAME(ExprKind, Path);
    VXT_NAME(ExprKind, Lit);
    VXT_NAME(ExprKind, Block);
    VXT_NAME(ExprKind, Unsafe);
    VXT_NAME(ExprKind, Async);
    VXT_NAME(ExprKind, Const);
    VXT_NAME(ExprKind, TryBlock);
    VXT_NAME(ExprKind, If);
    VXT_NAME(ExprKind, Match);
    VXT_NAME(ExprKind, Loop);
    VXT_NAME(ExprKind, While);
    VXT_NAME(ExprKind, For);
    VXT_NAME(ExprKind, Group);
    VXT_NAME(ExprKind, Paren);
    VXT_NAME(ExprKind, Tuple);
    VXT_NAME(ExprKind, Array);
    VXT_NAME(ExprKind, Struct);
    VXT_NAME(ExprKind, Call);
    VXT_NAME(ExprKind, MethodCall);
    VXT_NAME(ExprKind, Field);
    VXT_NAME(ExprKind, Index);
    VXT_NAME(ExprKind, Unary);
    VXT_NAME(ExprKind, Ref);
    VXT_NAME(ExprKind, Binary);
    VXT_NAME(ExprKind, Assign);
    VXT_NAME(ExprKind, Range);
    VXT_NAME(ExprKind, Cast);
    VXT_NAME(ExprKind, Try);
    VXT_NAME(ExprKind, Await);
    VXT_NAME(ExprKind, Closure);
    VXT_NAME(ExprKind, Break);
    VXT_NAME(ExprKind, Continue);
    VXT_NAME(ExprKind, Return);
    VXT_NAME(ExprKind, Yield);
    VXT_NAME(ExprKind, Macro);
    VXT_NAME(ExprKind, Let);
    VXT_NAME(ExprKind, Underscore);
  }
  *os << "ExprKind(" << static_cast<int>(k) << ")";
}

void PrintTo(StmtKind k, std::ostream* os) {
  switch (k) {
    VXT_NAME(StmtKind, Let);
    VXT_NAME(StmtKind, Item);
    VXT_NAME(StmtKind, Expr);
    VXT_NAME(StmtKind, ExprSemi);
    VXT_NAME(StmtKind, Macro);
    VXT_NAME(StmtKind, Empty);
  }
  *os << "StmtKind(" << static_cast<int>(k) << ")";
}

void PrintTo(Rule r, std::ostream* os) {
  switch (r) {
    VXT_NAME(Rule, Expr);
    VXT_NAME(Rule, ExprNoStruct);
    VXT_NAME(Rule, ArmBody);
    VXT_NAME(Rule, MatchArms);
    VXT_NAME(Rule, Type);
    VXT_NAME(Rule, TypeNoBounds);
    VXT_NAME(Rule, Pat);
    VXT_NAME(Rule, PatNoAlt);
    VXT_NAME(Rule, Stmt);
    VXT_NAME(Rule, Block);
    VXT_NAME(Rule, Item);
    VXT_NAME(Rule, FnItem);
    VXT_NAME(Rule, File);
  }
  *os << "Rule(" << static_cast<int>(r) << ")";
}

}  // namespace vx

namespace vxt {

using vx::SpanId;
using vx::Token;
using vx::TokenBuf;
using vx::TokKind;

namespace {

// The unqualified call picks the overload for T by argument-dependent lookup, so failure texts
// built here use the same names gtest prints.
template <typename T>
std::string name_of(T value) {
  std::ostringstream os;
  PrintTo(value, &os);
  return os.str();
}

// The marks, three bytes each in UTF-8.
constexpr std::string_view kErrorOpen = "\xE2\x9F\xA6";   // ⟦
constexpr std::string_view kErrorClose = "\xE2\x9F\xA7";  // ⟧
constexpr std::string_view kGroupOpen = "\xE2\x9F\xAA";   // ⟪
constexpr std::string_view kGroupClose = "\xE2\x9F\xAB";  // ⟫
// The scan in lex_marked steps by this for all four marks, and the parentheses it puts in their
// place are padded to the same width; a mark of another length would shift offsets.
constexpr uint32_t kMarkBytes = 3;

// Lexes marked text: ⟦⟧ come out and become marks; ⟪⟫ lex as parentheses
// padded to their width (so no offset moves), which then become invisible
// groups whose delimiter spans cover the marks. False with `why` on a lex
// error or a stray mark.
bool lex_marked(std::string_view marked, uint32_t source, uint32_t origin_base,
                std::string& text, std::vector<Mark>& marks, TokenBuf& toks,
                vx::text::SpanTable& spans, std::string& why) {
  // Only `text` is started afresh. expand_text calls this twice with the same `marks` and `spans`,
  // so the input's entries are added after the arguments'.
  text.clear();
  // What the lexer sees. It grows byte for byte with `text`, so an offset in one holds in the
  // other.
  std::string lexable;
  std::vector<uint32_t> opens, closes;
  bool in_mark = false;
  uint32_t mark_start = 0;
  for (size_t i = 0; i < marked.size();) {
    const std::string_view rest = marked.substr(i);
    // Marks are recorded at offsets in the text without error marks, while the message for an
    // unpaired mark uses `i`, the offset in the text as the test wrote it.
    const auto at = static_cast<uint32_t>(text.size());
    if (rest.substr(0, kMarkBytes) == kErrorOpen || rest.substr(0, kMarkBytes) == kErrorClose) {
      const bool open = rest.substr(0, kMarkBytes) == kErrorOpen;
      // One comparison catches both mistakes: an open mark inside an open one, and a close mark
      // with none open. Error marks therefore never nest.
      if (open == in_mark) {
        why = "unpaired error mark at " + std::to_string(i);
        return false;
      }
      // For `a⟦b⟧c` the text becomes `abc` and the mark runs from 1 to 2, the end being exclusive.
      in_mark = open;
      if (open) mark_start = at;
      else marks.push_back(Mark{source, mark_start, at});
      i += kMarkBytes;
      continue;
    }
    if (rest.substr(0, kMarkBytes) == kGroupOpen || rest.substr(0, kMarkBytes) == kGroupClose) {
      const bool open = rest.substr(0, kMarkBytes) == kGroupOpen;
      (open ? opens : closes).push_back(at);
      text.append(rest.substr(0, kMarkBytes));
      // The parenthesis stands on the outer side of its padding: `(` on the first byte of its
      // mark, `)` on the last. The search for closing marks below depends on this.
      lexable.append(open ? "(  " : "  )");
      i += kMarkBytes;
      continue;
    }
    text.push_back(marked[i]);
    lexable.push_back(marked[i]);
    ++i;
  }
  if (in_mark) {
    why = "unclosed error mark";
    return false;
  }
  for (const Mark& m : marks) {
    // The call site has no text of its own, so the end of the text is its one agreed place;
    // mark_of gives the same offset for it.
    if (m.call_site() && m.start != text.size()) {
      why = "an empty error mark, the call site, must stand at the end";
      return false;
    }
  }
  vx::text::LexError err;
  if (!vx::text::lex(lexable, source, origin_base, toks, spans, &err)) {
    why = "does not lex: " + err.message + " at " + std::to_string(err.offset);
    return false;
  }
  size_t groups = 0;
  // Parentheses the test wrote itself come through here too and stay as they are, since their
  // offset is not in `opens`. Both lists were filled from left to right, so they are sorted as
  // binary_search needs.
  for (Token& t : toks.toks) {
    if (t.kind != TokKind::Group) continue;
    const uint32_t open = spans.spans[t.open].start;
    if (!std::binary_search(opens.begin(), opens.end(), open)) continue;
    // Steps back from the `)` to the first byte of its mark. `⟪a⟫` lexes as `(  a  )` with `)` at
    // 6, and 6 + 1 - 3 gives 4, the offset stored in `closes`.
    const uint32_t close = spans.spans[t.close].start + 1 - kMarkBytes;
    // Catches `⟪a)`, which the lexer accepts as a balanced pair because both sides reach it as
    // parentheses.
    if (!std::binary_search(closes.begin(), closes.end(), close)) {
      why = "the group marked open at " + std::to_string(open) + " closes with `)`";
      return false;
    }
    t.delim = vx::Delim::None;
    spans.spans[t.open].end = open + kMarkBytes;
    spans.spans[t.close].start = close;
    ++groups;
  }
  // The reverse case, `(a⟫`, leaves a close mark no group has claimed, and a mark inside a string
  // literal never becomes a group, so either shows up as a difference in the counts.
  if (groups != opens.size() || groups != closes.size()) {
    why = "an invisible-group mark is unpaired or stands in a literal";
    return false;
  }
  return true;
}

// Source 1 is the arguments and anything else the input. A span outside the table or the text
// comes back as a readable `<bad span N>`, so a wrong span fails a comparison instead of reading
// out of range.
std::string span_text(const vx::text::SpanTable& spans, const std::string& input,
                      const std::string& args, SpanId span) {
  if (span == vx::kCallSite) return "<call>";
  if (span >= spans.spans.size()) return "<bad span " + std::to_string(span) + ">";
  const vx::text::SpanInfo& s = spans.spans[span];
  const std::string& src = s.source == 1 ? args : input;
  if (s.end > src.size() || s.start > s.end) return "<bad span " + std::to_string(span) + ">";
  return src.substr(s.start, s.end - s.start);
}

// Where an error lands, in the texts it is about.
struct Landing {
  // Holds references only, so the texts, spans and marks must outlive it; callers build one for a
  // single comparison and drop it.
  const vx::text::SpanTable& spans;
  const std::string& input;
  const std::string& args;
  const std::vector<Mark>& marks;

  // Does not check the index: `span` must be the call site or lie within the table, which diff
  // makes sure of before it calls this.
  Mark mark_of(SpanId span) const {
    if (span == vx::kCallSite)
      return Mark{0, static_cast<uint32_t>(input.size()), static_cast<uint32_t>(input.size())};
    const vx::text::SpanInfo& s = spans.spans[span];
    return Mark{s.source, s.start, s.end};
  }

  // The texts with these marks written in; the arguments, when there are any
  // or a mark is in them, before the input.
  std::string show(const std::vector<Mark>& ms) const {
    // Collects the marks for each text as strings with sort keys, then copies the text and drops
    // each mark in at its offset.
    std::string out;
    for (uint32_t source : {1u, 0u}) {
      const std::string& text = source == 1 ? args : input;
      // Keyed twice the offset, a close before an open at the same offset.
      std::vector<std::pair<uint32_t, std::string>> at;
      for (const Mark& m : ms) {
        if (m.source != source) continue;
        // Written as one string because, as two entries, the close with key 2 * start would sort
        // before the open with key 2 * start + 1.
        if (m.call_site()) {
          at.push_back({2 * m.start + 1, std::string(kErrorOpen) + std::string(kErrorClose)});
          continue;
        }
        at.push_back({2 * m.start + 1, std::string(kErrorOpen)});
        at.push_back({2 * m.end, std::string(kErrorClose)});
      }
      if (source == 1 && at.empty() && args.empty()) continue;
      // Marks over 0 to 2 and 2 to 5 get the keys 1, 4, 5 and 10, so at offset 2 the first closes
      // before the second opens. Halving a key gives back its offset.
      std::stable_sort(at.begin(), at.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string s;
      size_t k = 0;
      // Runs one step past the last byte, since a mark may close, or the call site stand, at the
      // very end.
      for (uint32_t i = 0; i <= text.size(); ++i) {
        while (k < at.size() && at[k].first / 2 == i) s.append(at[k++].second);
        if (i < text.size()) s.push_back(text[i]);
      }
      out += (source == 1 ? "args `" : "`") + s + "`" + (source == 1 ? ", item " : "");
    }
    return out;
  }

  // Empty when an error from `start` to `end` lands as the marks say.
  std::string diff(SpanId start, SpanId end) const {
    if (marks.empty() || marks.size() > 2) return "the text must hold one or two error marks";
    for (SpanId span : {start, end})
      if (span != vx::kCallSite && span >= spans.spans.size())
        return "names the unknown span " + std::to_string(span);
    // With a single mark, front and back are the same one, so both ends of the error must land on
    // it. With two, the first is for the start span and the second for the end span.
    const Mark& want_start = marks.front();
    const Mark& want_end = marks.back();
    // The call site matches only an empty mark, and an ordinary span only a mark with the same
    // source and the same two offsets.
    auto same = [&](SpanId span, const Mark& want) {
      if (want.call_site()) return span == vx::kCallSite;
      if (span == vx::kCallSite) return false;
      const Mark got = mark_of(span);
      return got.source == want.source && got.start == want.start && got.end == want.end;
    };
    if (same(start, want_start) && same(end, want_end)) return "";
    std::vector<Mark> got{mark_of(start)};
    if (start != end) got.push_back(mark_of(end));
    return "lands at " + show(got) + ", not at " + show(marks);
  }
};

}  // namespace

// --- lexing -------------------------------------------------------------------

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// A text that does not lex fails the test but does not stop it; the caller goes on with whatever
// was filled in by then.
Lexed lex_or_fail(std::string_view text) {
  Lexed l;
  std::string why;
  if (!lex_marked(text, 0, 0, l.text, l.marks, l.toks, l.spans, why))
    ADD_FAILURE() << why << "\n" << text;
  return l;
}

// Goes straight to the lexer, without marks, and returns an error as text, so a test can expect a
// lex error without failing.
std::string lex_dump(std::string_view text) {
  Lexed l;
  vx::text::LexError err;
  if (!vx::text::lex(text, 0, 0, l.toks, l.spans, &err))
    return "error at " + std::to_string(err.offset) + ": " + err.message;
  return vx::text::dump_tokens(l.toks, l.spans);
}

std::string Lexed::text_of(SpanId span) const { return span_text(spans, text, "", span); }

// The end comes from the last tree, not the last token: in `f(a)` the last token is `a`, whose
// span stops short of the `)`.
std::string Lexed::text_over(vx::Range r) const {
  if (r.empty()) return "";
  const uint32_t start = spans.spans[toks[r.begin].span].start;
  const uint32_t end = spans.spans[toks[toks.last_tree(r)].span].end;
  return text.substr(start, end - start);
}

std::string tokens_of(const TokenBuf& b) {
  return vx::text::print_tokens(b, vx::Range{0, b.size()});
}

std::string tokens_of(std::string_view text) { return tokens_of(lex_or_fail(text).toks); }

// --- expansions ------------------------------------------------------------

std::string Expansion::text_of(SpanId span) const {
  return span_text(spans, input_text, args_text, span);
}

// A punct token holds one character, so `::` finds nothing while `:` gives an entry for each
// colon. Groups never match. The results keep the order of the output.
std::vector<std::string> Expansion::spans_of(std::string_view tok) const {
  std::vector<std::string> found;
  for (const Token& t : out.toks) {
    const bool match = t.kind == TokKind::Punct ? tok.size() == 1 && tok[0] == t.ch
                       : t.kind == TokKind::Group ? false
                                                  : out.str(t) == tok;
    if (match) found.push_back(text_of(t.span));
  }
  return found;
}

// `lexed` is set once both texts have lexed; expands_to and fails_with check it before they look
// at the output.
Expansion expand_text(std::string_view macro, std::string_view input, std::string_view args) {
  Expansion e;
  const vx::MacroInfo* info = vx::find_macro(macro);
  if (!info) {
    ADD_FAILURE() << "unknown macro " << macro;
    return e;
  }
  std::string why;
  // The arguments are lexed first because the input's origin base below is their token count.
  if (!lex_marked(args, 1, 0, e.args_text, e.marks, e.args, e.spans, why)) {
    ADD_FAILURE() << "arguments: " << why;
    return e;
  }
  // Both texts share one span table and are told apart by source. For an attribute the origins run
  // on from the arguments: after a single argument token, the input starts at 1. Other macros
  // start at 0, as their arguments are not passed to expand.
  if (!lex_marked(input, 0, info->attribute ? e.args.size() : 0, e.input_text, e.marks, e.input,
                  e.spans, why)) {
    ADD_FAILURE() << "input: " << why;
    return e;
  }
  e.lexed = true;
  // The attribute's arguments come first, as the compiler passes them.
  if (info->attribute)
    vx::expand(info->id, e.args, e.input, e.out);
  else
    vx::expand(info->id, e.input, vx::TokenBuf{}, e.out);
  // Reported here so that a fault fails the test even if the caller compares nothing but tokens.
  if (!e.out.fault.empty()) ADD_FAILURE() << "internal fault: " << e.out.fault.c_str();
  return e;
}

std::string expand_dump(std::string_view macro, std::string_view input, std::string_view args) {
  Expansion e = expand_text(macro, input, args);
  return vx::text::dump_tokens(e.out, e.spans);
}

std::string expand_tokens(std::string_view macro, std::string_view input,
                          std::string_view args) {
  Expansion e = expand_text(macro, input, args);
  return vx::text::print_tokens(e.out, vx::Range{0, e.out.size()}, &e.spans);
}

namespace {

std::string describe(const TokenBuf& b, uint32_t i) {
  // token_diff passes an index just past the shorter buffer when one is a prefix of the other.
  if (i >= b.size()) return "the end";
  const Token& t = b[i];
  switch (t.kind) {
    case TokKind::Group:
      // `skip` counts the group's own token as well, so `(a b)` has a skip of 3 and is described
      // as 2 tokens.
      return std::string("group ") + vx::text::delim_name(t.delim) + " of " +
             std::to_string(t.skip - 1) + " tokens";
    case TokKind::Ident: return "ident `" + std::string(b.str(t)) + "`";
    case TokKind::Literal: return "literal `" + std::string(b.str(t)) + "`";
    case TokKind::Punct: return std::string("punct `") + t.ch + "` " + name_of(t.spacing);
  }
  return "?";
}

// The tokens just before index `i`, groups left out, to show where a
// difference is.
std::string context(const TokenBuf& b, uint32_t i) {
  TokenBuf head;
  vx::Builder bld(head);
  // Shows at most twelve tokens back; the test keeps the unsigned subtraction from wrapping near
  // the start.
  uint32_t from = i > 12 ? i - 12 : 0;
  for (uint32_t k = from; k < i && k < b.size(); ++k) {
    // A group's token cannot be copied alone, since its skip would still count contents that are
    // not there.
    if (b[k].kind == TokKind::Group) continue;
    bld.splice(b, vx::Range{k, k + 1});
  }
  return tokens_of(head);
}

// The index must be within both buffers. Comparing `skip` keeps them in step: `(a)` against `(a
// b)` differs at the group itself, while groups of equal size are compared on through their
// contents.
bool same(const TokenBuf& a, const TokenBuf& b, uint32_t i, bool check_spacing) {
  const Token& x = a[i];
  const Token& y = b[i];
  if (x.kind != y.kind || x.skip != y.skip) return false;
  switch (x.kind) {
    case TokKind::Group: return x.delim == y.delim;
    case TokKind::Punct: return x.ch == y.ch && (!check_spacing || x.spacing == y.spacing);
    default: return a.str(x) == b.str(y);
  }
}

std::string unescape(std::string_view lit) {
  // Only the escapes a string literal made by the engine can hold.
  std::string out;
  // Anything not in plain double quotes is returned as it stands.
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::string(lit);
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    char c = lit[i];
    // A backslash right before the closing quote has nothing left to escape and is copied.
    if (c != '\\' || i + 2 >= lit.size()) {
      out.push_back(c);
      continue;
    }
    char e = lit[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      // `\x41` becomes `A`. The step of 2 leaves `i` on the last digit, and the loop's own
      // increment moves past it.
      case 'x':
        if (i + 2 < lit.size()) {
          out.push_back(static_cast<char>(std::stoi(std::string(lit.substr(i + 1, 2)), nullptr, 16)));
          i += 2;
        }
        break;
      // Covers `\"` and `\\`, which stand for the character after the backslash.
      default: out.push_back(e);
    }
  }
  return out;
}

}  // namespace

// Empty means equal. Expected `a b` against actual `a` stops at index 1, the length of the
// shorter, and reads: token 1 differs after `a`, expected ident `b`, got the end.
std::string token_diff(const TokenBuf& actual, const TokenBuf& expected, bool check_spacing) {
  const uint32_t n = actual.size() < expected.size() ? actual.size() : expected.size();
  uint32_t i = 0;
  while (i < n && same(actual, expected, i, check_spacing)) ++i;
  if (i == n && actual.size() == expected.size()) return "";
  std::ostringstream os;
  os << "token " << i << " differs after `" << context(expected, i) << "`: expected "
     << describe(expected, i) << ", got " << describe(actual, i);
  return os.str();
}

// The token comparison runs first and also settles that the sizes are equal, so one index serves
// both buffers in the loop.
std::string exact_diff(const TokenBuf& actual, const TokenBuf& expected) {
  std::string diff = token_diff(actual, expected);
  if (!diff.empty()) return diff;
  // token_diff has matched the kinds; delimiter spans are a group's only.
  for (uint32_t i = 0; i < actual.size(); ++i) {
    const Token &a = actual[i], &e = expected[i];
    const bool group = a.kind == TokKind::Group;
    if (a.skip != e.skip || a.span != e.span || a.origin != e.origin ||
        (group && (a.open != e.open || a.close != e.close)))
      return "token " + std::to_string(i) + " differs in its size, spans or origin";
  }
  return "";
}

::testing::AssertionResult expands_to(std::string_view macro, std::string_view input,
                                      std::string_view expected, std::string_view args,
                                      bool check_spacing) {
  Expansion e = expand_text(macro, input, args);
  if (!e.lexed) return ::testing::AssertionFailure() << "input did not lex";
  // The expected text may use the invisible-group marks as well, and adds its own test failure if
  // it does not lex.
  Lexed want = lex_or_fail(expected);
  std::string diff = token_diff(e.out, want.toks, check_spacing);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff << "\nexpansion:\n" << vx::text::print_source(e.out);
}

// Succeeds only if the whole output is a run of `::core::compile_error!{"..."}` calls. One token
// out of place gives an empty list, so errors mixed with other code count as none.
std::vector<CompileError> compile_errors(const Expansion& e) {
  std::vector<CompileError> errs;
  const TokenBuf& b = e.out;
  uint32_t i = 0;
  auto punct = [&](uint32_t k, char c, vx::Spacing sp) {
    return k < b.size() && b[k].kind == TokKind::Punct && b[k].ch == c && b[k].spacing == sp;
  };
  while (i < b.size()) {
    using vx::Spacing;
    // Each call is nine tokens: seven for the path and the `!`, then the brace group and its
    // literal. A skip of 2 means the group holds that one literal and nothing more.
    if (!(punct(i, ':', Spacing::Joint) && punct(i + 1, ':', Spacing::Alone) &&
          i + 2 < b.size() && b.is_ident(i + 2, "core") && punct(i + 3, ':', Spacing::Joint) &&
          punct(i + 4, ':', Spacing::Alone) && i + 5 < b.size() &&
          b.is_ident(i + 5, "compile_error") && punct(i + 6, '!', Spacing::Alone) &&
          i + 8 < b.size() && b[i + 7].kind == TokKind::Group && b[i + 7].delim == vx::Delim::Brace &&
          b[i + 7].skip == 2 && b[i + 8].kind == TokKind::Literal))
      return {};
    // An error carries two spans: the path and `!` must share the first, the group, its delimiters
    // and the literal the second. A call with mixed spans is rejected, as it would have no clear
    // start and end.
    const SpanId start = b[i].span, end = b[i + 7].span;
    for (uint32_t k = i; k < i + 7; ++k)
      if (b[k].span != start) return {};
    if (b[i + 7].open != end || b[i + 7].close != end || b[i + 8].span != end) return {};
    errs.push_back(
        CompileError{unescape(b.str(i + 8)), e.text_of(start), e.text_of(end), start, end});
    i += 9;
  }
  return errs;
}

::testing::AssertionResult reports(const Expansion& e, std::string_view message) {
  const std::vector<CompileError> errs = compile_errors(e);
  // Several errors fail as surely as none, so a macro that reports the same mistake twice is
  // noticed.
  if (errs.size() != 1)
    return ::testing::AssertionFailure()
           << "expected one compile error, got:\n" << vx::text::print_source(e.out);
  const Landing where{e.spans, e.input_text, e.args_text, e.marks};
  const std::string diff = where.diff(errs[0].start_span, errs[0].end_span);
  // The message and the landing place must both match. If only the message is wrong, `diff` is
  // empty and the two messages alone are shown.
  if (errs[0].message == message && diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << errs[0].message << "\" " << diff << "; expected \""
                                       << message << "\"";
}

::testing::AssertionResult fails_with(std::string_view macro, std::string_view input,
                                      std::string_view message, std::string_view args) {
  Expansion e = expand_text(macro, input, args);
  if (!e.lexed) return ::testing::AssertionFailure() << "input did not lex";
  return reports(e, message);
}

// --- the grammar ------------------------------------------------------------

bool lex_into(Parsed& r, std::string_view text) {
  std::string why;
  if (lex_marked(text, 0, 0, r.src.text, r.src.marks, r.src.toks, r.src.spans, why)) return true;
  ADD_FAILURE() << why << "\n" << text;
  // Kept as the parse error too, since read_text and stmt_texts return that text when `ok` is
  // false.
  r.error.text = why;
  return false;
}

void keep_error(Parsed& r, const vx::Parser& p) {
  // The parser is local to the calling function, so its error has to be copied out before that
  // returns.
  if (!r.ok) r.error = p.error;
}

Parsed parse_whole(Rule rule, std::string_view text, vx::Edition edition) {
  Parsed r;
  if (!lex_into(r, text)) return r;
  vx::Parser p(r.src.toks, edition);
  r.ok = vx::parse_whole(p, vx::top_cursor(p), rule, &r.node);
  // Set whether or not the parse succeeded; read_text looks at `ok` before it uses this.
  r.read = r.src.toks.size();
  keep_error(r, p);
  return r;
}

Parsed parse_prefix(Rule rule, std::string_view text) {
  Parsed r;
  if (!lex_into(r, text)) return r;
  vx::Parser p(r.src.toks);
  vx::Cursor c = vx::top_cursor(p);
  r.ok = vx::parse_rule(p, c, rule, &r.node);
  // The cursor shows where the rule stopped, and tokens after it are no error. If the rule takes
  // the first of three tokens, `read` is 1 and read_text returns that token's text.
  r.read = c.pos;
  keep_error(r, p);
  return r;
}

std::string Parsed::read_text() const {
  if (!ok) return "error: " + error.text;
  return src.text_over(vx::Range{0, read});
}

// A failed parse gives a single `error: ...` entry, so a comparison with the expected list shows
// the reason instead of an empty list.
std::vector<std::string> Parsed::stmt_texts() const {
  if (!ok) return {"error: " + error.text};
  std::vector<std::string> out;
  for (const vx::Stmt& s : node.stmts) out.push_back(name_of(s.kind) + ": " + src.text_over(s.range));
  return out;
}

::testing::AssertionResult parse_fails(Rule rule, std::string_view text, std::string_view message) {
  const Parsed r = parse_whole(rule, text);
  if (r.ok) return ::testing::AssertionFailure() << "reads whole";
  // Grammar texts have no arguments, but Landing keeps a reference to some, so it needs a string
  // that outlives it.
  static const std::string kNoArgs;
  const Landing where{r.src.spans, r.src.text, kNoArgs, r.src.marks};
  const std::string diff = where.diff(r.error.start, r.error.end);
  if (r.error.text == message && diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << r.error.text << "\" " << diff << "; expected \""
                                       << message << "\"";
}

}  // namespace vxt
