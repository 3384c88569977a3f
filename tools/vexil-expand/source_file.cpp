// Invocations are found among the file's tokens, so comments, strings and a
// user's `macro_rules!` bodies cannot fool the search; they are replaced in
// the file's bytes, so everything else comes out exactly as it went in.
#include "source_file.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/entry.h"
#include "text_host.h"
#include "tokens/token.h"

namespace vx::tool {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Invocation {
  MacroId id;
  Range whole;  // what the expansion replaces: path, `!` and group, or attributes and item
  Range input;  // a macro's group contents; for the attribute, the item ahead of it
  Range rest;   // the attribute's item after it
  Range args;   // the attribute's arguments
};

bool is_punct(const TokenBuf& b, uint32_t i, char c) {
  return b[i].kind == TokKind::Punct && b[i].ch == c;
}

bool is_path_sep(const TokenBuf& b, uint32_t i, uint32_t end) {
  return i + 1 < end && is_punct(b, i, ':') && b[i].spacing == Spacing::Joint &&
         is_punct(b, i + 1, ':');
}

bool is_group(const TokenBuf& b, uint32_t i, uint32_t end) {
  return i < end && b[i].kind == TokKind::Group && b[i].delim != Delim::None;
}

// The function-like macro named by a path's last segment.
const MacroInfo* function_like(std::string_view segment) {
  if (segment.substr(0, 2) == "r#") segment.remove_prefix(2);
  const MacroInfo* m = find_macro(segment);
  return m && !m->attribute && segment == m->short_name ? m : nullptr;
}

// The contents of `#[..]` name the task library's test attribute `want`
// (with or without a leading `::`), with at most one group of arguments.
// Only its path counts: `#[tokio::test]` or `#[test]` is another attribute.
bool is_test_attribute(const TokenBuf& b, Range r, std::string_view want, Range* args) {
  uint32_t k = r.begin;
  if (is_path_sep(b, k, r.end)) k += 2;
  while (true) {
    if (k >= r.end || b[k].kind != TokKind::Ident) return false;
    const std::string_view segment = b.str(k);
    const size_t sep = want.find("::");
    if (want.substr(0, sep) != segment) return false;
    want = sep == std::string_view::npos ? std::string_view() : want.substr(sep + 2);
    if (!is_path_sep(b, ++k, r.end)) break;
    k += 2;
  }
  if (!want.empty()) return false;
  *args = Range{k, k};
  if (is_group(b, k, r.end)) {
    *args = Range{k + 1, k + b[k].skip};
    k += b[k].skip;
  }
  return k == r.end;
}

// Where the item that starts at `i` ends: past its first `;` or brace group
// outside generic brackets (a return type `Foo<{ N }>` goes on).
uint32_t item_end(const TokenBuf& b, uint32_t i, uint32_t end) {
  uint32_t angle = 0;
  bool arrow = false;  // the last tree was the `-` of `->`
  for (; i < end; i += b[i].skip) {
    const Token& t = b[i];
    if (t.kind == TokKind::Punct) {
      if (t.ch == '<') ++angle;
      if (t.ch == '>' && !arrow && angle > 0) --angle;
      if (t.ch == ';' && angle == 0) return i + 1;
      arrow = t.ch == '-' && t.spacing == Spacing::Joint;
      continue;
    }
    if (t.kind == TokKind::Group && t.delim == Delim::Brace && angle == 0) return i + t.skip;
    arrow = false;
  }
  return end;
}

// Every outermost invocation in `b`, in order, in one pass: an invocation's
// trees and a `macro_rules!` body are stepped over whole.
void find_invocations(const TokenBuf& b, std::string_view test_attr,
                      std::vector<Invocation>& found) {
  found.clear();
  std::vector<uint32_t> ends;  // one past each group we are in
  uint32_t path = kNone;       // first tree of the path being read
  bool after_sep = false;      // the path's last trees were `::`
  bool after_ident = false;    // its last tree was a segment
  uint32_t attrs = kNone;      // first `#` of the outer attributes just read
  auto forget = [&] {
    path = attrs = kNone;
    after_sep = after_ident = false;
  };
  uint32_t i = 0;
  while (i < b.size()) {
    if (!ends.empty() && ends.back() <= i) {
      ends.pop_back();
      forget();
      continue;
    }
    const uint32_t end = ends.empty() ? b.size() : ends.back();
    const Token& t = b[i];
    if (is_punct(b, i, '#')) {
      const bool inner = i + 1 < end && is_punct(b, i + 1, '!');
      const uint32_t g = inner ? i + 2 : i + 1;
      if (g < end && b[g].kind == TokKind::Group && b[g].delim == Delim::Bracket) {
        const uint32_t after = g + b[g].skip;
        const uint32_t first = attrs == kNone ? i : attrs;
        Range args;
        if (!inner && is_test_attribute(b, Range{g + 1, after}, test_attr, &args)) {
          const uint32_t stop = item_end(b, after, end);
          found.push_back(Invocation{MacroId::Test, {first, stop}, {first, i}, {after, stop}, args});
          forget();
          i = stop;
          continue;
        }
        forget();
        // The attributes ahead of the test attribute belong to its item.
        if (!inner) attrs = first;
        i = after;
        continue;
      }
    }
    attrs = kNone;
    if (is_path_sep(b, i, end)) {
      if (!after_ident) path = i;
      after_sep = true;
      after_ident = false;
      i += 2;
      continue;
    }
    if (t.kind == TokKind::Ident) {
      if (!after_sep) path = i;
      after_sep = false;
      after_ident = true;
      const bool called = i + 1 < end && is_punct(b, i + 1, '!') && is_group(b, i + 2, end);
      if (const MacroInfo* m = called ? function_like(b.str(i)) : nullptr) {
        const uint32_t stop = i + 2 + b[i + 2].skip;
        found.push_back(Invocation{m->id, {path, stop}, {i + 3, stop}, {}, {}});
        forget();
        i = stop;
        continue;
      }
      // `macro_rules! name { .. }`: the tokens of its body are not final.
      if (b.str(i) == "macro_rules" && i + 1 < end && is_punct(b, i + 1, '!') && i + 2 < end &&
          b[i + 2].kind == TokKind::Ident && is_group(b, i + 3, end)) {
        forget();
        i = i + 3 + b[i + 3].skip;
        continue;
      }
      ++i;
      continue;
    }
    forget();
    if (t.kind == TokKind::Group) ends.push_back(i + t.skip);
    ++i;
  }
}

struct FoundError {
  uint32_t offset;
  std::string message;
};

// Lines and character columns of the errors, in one pass over the text.
void locate(std::string_view text, std::vector<FoundError>& found,
            std::vector<CompileError>* errors) {
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundError& a, const FoundError& b) { return a.offset < b.offset; });
  uint32_t line = 1, column = 1;
  size_t pos = 0;
  for (FoundError& e : found) {
    for (; pos < e.offset && pos < text.size(); ++pos) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    errors->push_back(CompileError{line, column, std::move(e.message)});
  }
}

struct Expander {
  std::string_view name;
  std::string_view text;
  const text::SpanTable& spans;
  std::string_view scope_crate;  // empty: expansions as the engine returns them
  std::string_view test_attr;
  std::string* why;
  std::vector<FoundError>* errors;
  uint32_t outer_start = 0;  // where an error at the call site is shown

  // The invocation's expansion with the invocations it carries expanded in
  // turn, as the compiler does: the outer one first, a level at a time, so
  // that only two levels are held however deep they nest.
  bool expand_fully(const TokenBuf& src, const Invocation& inv, TokenBuf& out) {
    expand_once(src, inv, out);
    std::vector<Invocation> found;
    TokenBuf next, piece;
    for (uint32_t depth = 2;; ++depth) {
      find_invocations(out, test_attr, found);
      if (found.empty()) return true;
      if (depth > kMaxNesting) {
        const SpanId at = out[found[0].whole.begin].span;
        const std::string where =
            at == kCallSite ? "" : describe_offset(text, spans.spans[at].start) + ": ";
        *why = std::string(name) + ": " + where + "invocations nest deeper than " +
               std::to_string(kMaxNesting) + " levels";
        return false;
      }
      replace(out, found, next, piece);
      std::swap(out, next);
    }
  }

  void expand_once(const TokenBuf& src, const Invocation& inv, TokenBuf& out) {
    TokenBuf input, args, bare;
    Builder in(input);
    in.splice(src, inv.input);
    if (inv.id == MacroId::Test) {
      in.splice(src, inv.rest);
      Builder(args).splice(src, inv.args);
    }
    // The attribute's expansion names its library by an absolute path; the
    // function-like macros' reach theirs through the wrapper's scope line.
    const bool scoped = !scope_crate.empty() && inv.id != MacroId::Test;
    TokenBuf& raw = scoped ? bare : out;
    // The compiler's order: the attribute's arguments before its item.
    const ExpandResult r = inv.id == MacroId::Test ? expand(inv.id, args, input, raw)
                                                   : expand(inv.id, input, args, raw);
    // The caller's guard reports it as the tool's fault.
    if (!raw.fault.empty()) throw std::runtime_error(std::string(raw.fault));
    if (!r.ok) {
      SpanId at = r.error.start;
      if (at == kCallSite) at = src[inv.whole.begin].span;
      const uint32_t offset = at == kCallSite ? outer_start : spans.spans[at].start;
      errors->push_back(FoundError{offset, std::string(r.error.text)});
    }
    if (scoped) in_scope(inv.id, raw, scope_crate, out);
  }

  // `src` with each of `found` replaced by its own expansion, into `out`.
  void replace(const TokenBuf& src, const std::vector<Invocation>& found, TokenBuf& out,
               TokenBuf& piece) {
    out.clear();
    Builder b(out);
    std::vector<uint32_t> ends;
    size_t next = 0;
    for (uint32_t i = 0; i < src.size();) {
      while (!ends.empty() && ends.back() <= i) {
        b.close();
        ends.pop_back();
      }
      const Token& t = src[i];
      if (next < found.size() && found[next].whole.begin == i) {
        expand_once(src, found[next], piece);
        b.splice(piece, Range{0, piece.size()});
        i = found[next++].whole.end;
      } else if (t.kind == TokKind::Group && next < found.size() &&
                 found[next].whole.begin < i + t.skip) {
        b.open(t.delim, t.span, t.open, t.close);
        ends.push_back(i + t.skip);
        ++i;
      } else {
        b.splice(src, Range{i, i + t.skip});
        i += t.skip;
      }
    }
    for (; !ends.empty(); ends.pop_back()) b.close();
  }
};

// Lines of the file met in order, so that finding them stays linear.
struct Lines {
  explicit Lines(std::string_view t) : text(t) {}
  std::string_view text;
  size_t pos = 0;
  uint32_t line = 1;
  size_t line_start = 0;
  uint32_t indent_line = 0;
  std::string_view indent_text;

  uint32_t of(size_t at) {
    for (; pos < at; ++pos)
      if (text[pos] == '\n') ++line, line_start = pos + 1;
    return line;
  }
  // The spaces and tabs that open the current line.
  std::string_view indent() {
    if (indent_line != line) {
      size_t k = line_start;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      indent_line = line;
      indent_text = text.substr(line_start, k - line_start);
    }
    return indent_text;
  }
};

// The expansion's lines, each after the first indented by `indent`.
void append_lines(std::string_view shown, std::string_view eol, std::string_view indent,
                  std::string* out) {
  for (char c : shown) {
    if (c != '\n') {
      out->push_back(c);
      continue;
    }
    out->append(eol);
    out->append(indent);
  }
}

}  // namespace

void in_scope(MacroId id, const TokenBuf& expansion, std::string_view krate, TokenBuf& out) {
  out.clear();
  Builder b(out);
  b.open(Delim::Brace);
  tpl(b, "use ::$krate::__private as __vexil_crate;", {Arg::ident("krate", krate, kCallSite)});
  if (id == MacroId::StreamSelect) {
    // As `vexil`'s wrapper writes it: pasted code is the user's, and pedantic
    // clippy would flag the expansion's `continue` there.
    tpl(b, "#[allow(clippy::needless_continue)] let __stream = $expansion; __stream",
        {Arg::all("expansion", expansion)});
  } else {
    b.splice(expansion, Range{0, expansion.size()});
  }
  b.close();
}

bool is_test_attr_path(std::string_view path) {
  if (path.substr(0, 2) == "::") path.remove_prefix(2);
  const std::string_view first = path.substr(0, path.find("::"));
  if (first == "core" || first == "std") return false;
  while (true) {
    const size_t sep = path.find("::");
    if (!is_crate_name(path.substr(0, sep))) return false;
    if (sep == std::string_view::npos) return true;
    path.remove_prefix(sep + 2);
  }
}

bool is_crate_name(std::string_view name) {
  if (name.empty() || name == "_" || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

std::string describe_offset(std::string_view text, uint32_t offset) {
  uint32_t line = 1, col = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "byte " + std::to_string(offset) + " (line " + std::to_string(line) + ", column " +
         std::to_string(col) + ")";
}

bool expand_source_file(const FileRequest& req, std::string* out, std::vector<CompileError>* errors,
                        std::string* why) {
  const std::string name(req.name);
  text::SpanTable spans;
  TokenBuf file;
  text::LexError err;
  if (!text::lex(req.text, 0, 0, file, spans, &err)) {
    *why = name + ": " + describe_offset(req.text, err.offset) + ": " + err.message;
    return false;
  }
  std::vector<Invocation> found;
  find_invocations(file, req.test_attr, found);

  // Expansions end their lines as the file does.
  const size_t first_lf = req.text.find('\n');
  const std::string_view eol =
      first_lf != std::string_view::npos && first_lf > 0 && req.text[first_lf - 1] == '\r' ? "\r\n"
                                                                                          : "\n";
  std::vector<FoundError> found_errors;
  // A token dump shows the engine's trees as they are.
  const std::string_view scope = req.tokens ? std::string_view() : req.scope_crate;
  Expander ex{req.name, req.text, spans, scope, req.test_attr, why, &found_errors};
  Lines lines(req.text);
  // With a line, only its expansions are printed: each one as it would be
  // pasted over its invocation, a blank line between two.
  const bool only_line = req.line != 0;
  out->clear();
  if (!only_line) out->reserve(req.text.size());
  size_t copied = 0;
  bool any = false;
  TokenBuf piece;
  for (const Invocation& inv : found) {
    const uint32_t start = spans.spans[file[inv.whole.begin].span].start;
    const uint32_t end = spans.spans[file[file.last_tree(inv.whole)].span].end;
    const uint32_t first_line = lines.of(start);
    const std::string_view indent = lines.indent();
    const uint32_t last_line = lines.of(end - 1);
    if (only_line && (req.line < first_line || req.line > last_line)) continue;
    ex.outer_start = start;
    if (!ex.expand_fully(file, inv, piece)) return false;
    std::string shown = req.tokens ? text::dump_tokens(piece, spans) : text::print_source(piece);
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    if (only_line) {
      if (any) out->append(eol);
      append_lines(shown, eol, "", out);
      out->append(eol);
    } else {
      out->append(req.text.data() + copied, start - copied);
      append_lines(shown, eol, indent, out);
      copied = end;
    }
    any = true;
  }
  if (only_line && !any) {
    *why = name + ": no invocation of the macros covers line " + std::to_string(req.line);
    return false;
  }
  if (!only_line) out->append(req.text.data() + copied, req.text.size() - copied);
  locate(req.text, found_errors, errors);
  return true;
}

}  // namespace vx::tool
