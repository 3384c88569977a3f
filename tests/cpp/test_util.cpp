#include "test_util.h"

#include <sstream>

namespace vxt {

using vx::Token;
using vx::TokenBuf;
using vx::TokKind;

Lexed lex_or_fail(std::string_view text) {
  Lexed l;
  vx::text::LexError err;
  if (!vx::text::lex(text, 0, 0, l.toks, l.spans, &err))
    ADD_FAILURE() << "does not lex: " << err.message << " at " << err.offset << "\n" << text;
  return l;
}

std::string lex_dump(std::string_view text) {
  Lexed l;
  vx::text::LexError err;
  if (!vx::text::lex(text, 0, 0, l.toks, l.spans, &err))
    return "error at " + std::to_string(err.offset) + ": " + err.message;
  return vx::text::dump_tokens(l.toks, l.spans);
}

std::string Expansion::text_of(vx::SpanId span) const {
  if (span == vx::kCallSite) return "<call>";
  if (span >= spans.spans.size()) return "<bad span " + std::to_string(span) + ">";
  const vx::text::SpanInfo& s = spans.spans[span];
  const std::string& src = s.source == 1 ? args_text : input_text;
  if (s.end > src.size() || s.start > s.end) return "<bad span " + std::to_string(span) + ">";
  return src.substr(s.start, s.end - s.start);
}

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

Expansion expand_text(std::string_view macro, std::string_view input, std::string_view args) {
  Expansion e;
  e.input_text = std::string(input);
  e.args_text = std::string(args);
  const vx::MacroInfo* info = vx::find_macro(macro);
  if (!info) {
    ADD_FAILURE() << "unknown macro " << macro;
    return e;
  }
  vx::text::LexError err;
  if (!vx::text::lex(e.args_text, 1, 0, e.args, e.spans, &err)) {
    ADD_FAILURE() << "arguments do not lex: " << err.message << " at " << err.offset;
    return e;
  }
  if (!vx::text::lex(e.input_text, 0, info->attribute ? e.args.size() : 0, e.input, e.spans,
                     &err)) {
    ADD_FAILURE() << "input does not lex: " << err.message << " at " << err.offset;
    return e;
  }
  e.lexed = true;
  vx::expand(info->id, e.input, e.args, e.out);
  return e;
}

std::string expand_dump(std::string_view macro, std::string_view input, std::string_view args) {
  Expansion e = expand_text(macro, input, args);
  return vx::text::dump_tokens(e.out, e.spans);
}

std::string expand_source(std::string_view macro, std::string_view input,
                          std::string_view args) {
  return vx::text::print_source(expand_text(macro, input, args).out);
}

namespace {

std::string describe(const TokenBuf& b, uint32_t i) {
  if (i >= b.size()) return "the end";
  const Token& t = b[i];
  switch (t.kind) {
    case TokKind::Group: {
      static const char* kNames[] = {"( )", "{ }", "[ ]", "invisible"};
      return std::string("group ") + kNames[static_cast<int>(t.delim)] + " of " +
             std::to_string(t.skip - 1) + " tokens";
    }
    case TokKind::Ident: return "ident `" + std::string(b.str(t)) + "`";
    case TokKind::Literal: return "literal `" + std::string(b.str(t)) + "`";
    case TokKind::Punct:
      return std::string("punct `") + t.ch + "` " +
             (t.spacing == vx::Spacing::Joint ? "Joint" : "Alone");
  }
  return "?";
}

// Rust text of the trees just before index `i`, to show where a difference is.
std::string context(const TokenBuf& b, uint32_t i) {
  TokenBuf head;
  vx::Builder bld(head);
  // Whole trees are skipped over cheaply; only the tail near `i` is shown.
  uint32_t from = i > 12 ? i - 12 : 0;
  for (uint32_t k = from; k < i && k < b.size(); ++k) {
    if (b[k].kind == TokKind::Group) continue;
    bld.splice(b, vx::Range{k, k + 1});
  }
  std::string s = vx::text::print_source(head);
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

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
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::string(lit);
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    char c = lit[i];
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
      case 'x':
        if (i + 2 < lit.size()) {
          out.push_back(static_cast<char>(std::stoi(std::string(lit.substr(i + 1, 2)), nullptr, 16)));
          i += 2;
        }
        break;
      default: out.push_back(e);
    }
  }
  return out;
}

}  // namespace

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
  Lexed want = lex_or_fail(expected);
  std::string diff = token_diff(e.out, want.toks, check_spacing);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff << "\nexpansion:\n" << vx::text::print_source(e.out);
}

std::vector<CompileError> compile_errors(const Expansion& e) {
  std::vector<CompileError> errs;
  const TokenBuf& b = e.out;
  uint32_t i = 0;
  auto punct = [&](uint32_t k, char c, vx::Spacing sp) {
    return k < b.size() && b[k].kind == TokKind::Punct && b[k].ch == c && b[k].spacing == sp;
  };
  while (i < b.size()) {
    using vx::Spacing;
    if (!(punct(i, ':', Spacing::Joint) && punct(i + 1, ':', Spacing::Alone) &&
          i + 2 < b.size() && b.is_ident(i + 2, "core") && punct(i + 3, ':', Spacing::Joint) &&
          punct(i + 4, ':', Spacing::Alone) && i + 5 < b.size() &&
          b.is_ident(i + 5, "compile_error") && punct(i + 6, '!', Spacing::Alone) &&
          i + 8 < b.size() && b[i + 7].kind == TokKind::Group && b[i + 7].delim == vx::Delim::Brace &&
          b[i + 7].skip == 2 && b[i + 8].kind == TokKind::Literal))
      return {};
    const vx::SpanId start = b[i].span, end = b[i + 7].span;
    for (uint32_t k = i; k < i + 7; ++k)
      if (b[k].span != start) return {};
    if (b[i + 7].open != end || b[i + 7].close != end || b[i + 8].span != end) return {};
    errs.push_back(
        CompileError{unescape(b.str(i + 8)), e.text_of(start), e.text_of(end), start, end});
    i += 9;
  }
  return errs;
}

::testing::AssertionResult fails_with(std::string_view macro, std::string_view input,
                                      std::string_view message, std::string_view start,
                                      std::string_view end, std::string_view args) {
  Expansion e = expand_text(macro, input, args);
  std::vector<CompileError> errs = compile_errors(e);
  if (errs.size() != 1)
    return ::testing::AssertionFailure()
           << "expected one compile error, got:\n" << vx::text::print_source(e.out);
  const CompileError& got = errs[0];
  if (got.message != message || got.start != start || got.end != end)
    return ::testing::AssertionFailure()
           << "got \"" << got.message << "\" from `" << got.start << "` to `" << got.end
           << "`; expected \"" << message << "\" from `" << start << "` to `" << end << "`";
  return ::testing::AssertionSuccess();
}

}  // namespace vxt
