// Token buffers back to text: the line-per-tree dump that tests compare and
// readable Rust source. Both walk the flat buffer with a stack of group ends.
#include <string>
#include <vector>

#include "text_host.h"

namespace vx::text {

const char* delim_name(Delim d) {
  switch (d) {
    case Delim::Paren: return "Parenthesis";
    case Delim::Brace: return "Brace";
    case Delim::Bracket: return "Bracket";
    case Delim::None: return "None";
  }
  return "None";
}

namespace {

// An invisible group's marks are what the tests write for one in their input.
const char* opener(Delim d) {
  switch (d) {
    case Delim::Paren: return "(";
    case Delim::Brace: return "{";
    case Delim::Bracket: return "[";
    case Delim::None: return "\xE2\x9F\xAA";  // ⟪
  }
  return "";
}

const char* closer(Delim d) {
  switch (d) {
    case Delim::Paren: return ")";
    case Delim::Brace: return "}";
    case Delim::Bracket: return "]";
    case Delim::None: return "\xE2\x9F\xAB";  // ⟫
  }
  return "";
}

void append_json(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_span(std::string& out, SpanId id, const SpanTable& spans) {
  if (id == kCallSite) {
    out += "call";
    return;
  }
  if (id >= spans.spans.size()) {
    out += "?" + std::to_string(id);
    return;
  }
  const SpanInfo& s = spans.spans[id];
  if (s.source == 1) out += "args:";
  out += std::to_string(s.start);
  out += "..";
  out += std::to_string(s.end);
}

}  // namespace

std::string dump_span(SpanId id, const SpanTable& spans) {
  std::string out;
  append_span(out, id, spans);
  return out;
}

std::string dump_tokens(const TokenBuf& buf, const SpanTable& spans) {
  std::string out;
  std::vector<uint32_t> ends;  // one past each open group
  for (uint32_t i = 0; i < buf.size(); ++i) {
    while (!ends.empty() && ends.back() <= i) ends.pop_back();
    out.append(2 * ends.size(), ' ');
    const Token& t = buf[i];
    switch (t.kind) {
      case TokKind::Group:
        out += "Group ";
        out += delim_name(t.delim);
        ends.push_back(i + t.skip);
        break;
      case TokKind::Ident:
        out += "Ident ";
        out += buf.str(t);
        break;
      case TokKind::Punct:
        out += "Punct ";
        out.push_back(t.ch);
        out += t.spacing == Spacing::Joint ? " Joint" : " Alone";
        break;
      case TokKind::Literal:
        out += "Literal ";
        append_json(out, buf.str(t));
        break;
    }
    out.push_back(' ');
    append_span(out, t.span, spans);
    out.push_back('\n');
  }
  return out;
}

std::string print_tokens(const TokenBuf& buf, Range r, const SpanTable* spans) {
  std::string out;
  bool glue = true;  // no space before the next piece
  auto put = [&](std::string_view piece) {
    if (!glue) out.push_back(' ');
    out.append(piece);
    glue = false;
  };
  struct Open {
    uint32_t end;
    Delim delim;
  };
  std::vector<Open> open;
  for (uint32_t i = r.begin; i < r.end; ++i) {
    while (!open.empty() && open.back().end <= i) {
      put(closer(open.back().delim));
      open.pop_back();
    }
    const Token& t = buf[i];
    switch (t.kind) {
      case TokKind::Group:
        put(opener(t.delim));
        open.push_back(Open{i + t.skip, t.delim});
        break;
      case TokKind::Punct: put(std::string_view(&t.ch, 1)); break;
      case TokKind::Ident:
      case TokKind::Literal: put(buf.str(t)); break;
    }
    if (spans && t.span != kCallSite) {
      out.push_back('@');
      append_span(out, t.span, *spans);
    } else if (spans && t.kind == TokKind::Group && (t.open != kCallSite || t.close != kCallSite)) {
      out += "@delimiters";
    }
    glue = t.kind == TokKind::Punct && t.spacing == Spacing::Joint;
  }
  while (!open.empty()) {
    put(closer(open.back().delim));
    open.pop_back();
  }
  return out;
}

namespace {

// Readable source: a space between tokens where it helps, none after a
// Joint punct (so the text lexes back to the same spacing), a new line after
// `;` and inside braces. Indentation stops growing at a fixed depth so that
// deep nesting cannot make the output quadratic.
class Printer {
 public:
  explicit Printer(const TokenBuf& buf) : buf_(buf) {}

  std::string run() {
    struct Open {
      uint32_t end;
      Delim delim;
      bool attr;  // the brackets of `#[..]` or `#![..]`
    };
    std::vector<Open> stack;
    for (uint32_t i = 0; i < buf_.size(); ++i) {
      while (!stack.empty() && stack.back().end <= i) {
        close(stack.back().delim);
        const bool attr = stack.back().attr;
        stack.pop_back();
        // An attribute in a block stands on its own line.
        if (attr && (stack.empty() || stack.back().delim == Delim::Brace)) newline();
      }
      const Token& t = buf_[i];
      separate(t, i + 1 < buf_.size() ? &buf_[i + 1] : nullptr);
      switch (t.kind) {
        case TokKind::Group:
          stack.push_back(Open{i + t.skip, t.delim,
                               t.delim == Delim::Bracket && prev_ == Prev::Punct &&
                                   (last_ == '#' || (last_ == '!' && after_hash_))});
          open(t.delim, t.skip == 1);
          break;
        case TokKind::Punct: {
          // A `,` after a group inside braces ends a match arm or a variant.
          const bool ends_item = t.ch == ',' && (prev_ == Prev::Close || prev_ == Prev::BraceClose);
          out_.push_back(t.ch);
          // The second `:` of a path's `::` binds to the next segment, and so
          // does a prefix operator to its operand.
          path_sep_ = t.ch == ':' && prev_ == Prev::Joint && last_ == ':';
          unary_ = (t.ch == '&' || t.ch == '!' || t.ch == '*' || t.ch == '-') &&
                   (prev_ != Prev::Ident || is_prefix_keyword(last_word_)) && prev_ != Prev::Literal &&
                   prev_ != Prev::Close && prev_ != Prev::BraceClose;
          after_hash_ = t.ch == '!' && last_ == '#' && prev_ == Prev::Punct;
          prev_ = t.spacing == Spacing::Joint ? Prev::Joint : Prev::Punct;
          last_ = t.ch;
          const bool in_block =
              stack.empty() || stack.back().delim == Delim::Brace || stack.back().delim == Delim::None;
          if (t.ch == ';' && in_block) newline();
          if (ends_item && !stack.empty() && stack.back().delim == Delim::Brace) newline();
          break;
        }
        case TokKind::Ident:
        case TokKind::Literal:
          out_.append(buf_.str(t));
          prev_ = t.kind == TokKind::Ident ? Prev::Ident : Prev::Literal;
          last_word_ = buf_.str(t);
          break;
      }
    }
    while (!stack.empty()) {
      close(stack.back().delim);
      stack.pop_back();
    }
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
    return std::move(out_);
  }

 private:
  enum class Prev : uint8_t { Start, Ident, Literal, Punct, Joint, Open, Close, BraceClose, Line };

  static bool is_punct(const Token& t, const char* set) {
    if (t.kind != TokKind::Punct) return false;
    for (const char* c = set; *c; ++c)
      if (t.ch == *c) return true;
    return false;
  }

  // Words after which `!`, `&`, `*` and `-` are prefix operators.
  static bool is_prefix_keyword(std::string_view w) {
    static constexpr std::string_view kWords[] = {"if",  "while", "match", "return", "in",
                                                  "break", "let", "else", "yield", "mut"};
    for (std::string_view k : kWords)
      if (w == k) return true;
    return false;
  }

  // Words that a path from the crate root can follow.
  static bool ahead_of_path(std::string_view w) {
    static constexpr std::string_view kWords[] = {"use", "as",  "in", "return",
                                                  "dyn", "impl", "for"};
    for (std::string_view k : kWords)
      if (w == k) return true;
    return false;
  }

  // `after` is the token that follows `next` in the buffer, if any.
  void separate(const Token& next, const Token* after) {
    const bool next_punct = next.kind == TokKind::Punct;
    const bool next_group = next.kind == TokKind::Group;
    if (next_group && next.delim == Delim::None) return;
    switch (prev_) {
      case Prev::Start:
      case Prev::Joint:
      case Prev::Open:
        return;
      case Prev::Line:
        indent();
        return;
      case Prev::Punct:
        // `.` `#` `$` and a lifetime's `'` bind to a following word or group;
        // any Alone punct keeps a space before a punct so that the pair does
        // not lex back as Joint.
        if (!next_punct && (last_ == '.' || last_ == '#' || last_ == '$' || path_sep_ || unary_))
          return;
        if (next_group && next.delim != Delim::Brace && last_ == '!') return;
        out_.push_back(' ');
        return;
      case Prev::Ident:
      case Prev::Close:
        if (next_group && next.delim != Delim::Brace) return;  // `f(`, `a[`
        // `use ::std`, `as ::core::..`: a path from the root after a keyword.
        if (prev_ == Prev::Ident && is_punct(next, ":") && next.spacing == Spacing::Joint &&
            ahead_of_path(last_word_)) {
          out_.push_back(' ');
          return;
        }
        if (is_punct(next, ",;.?:")) return;
        // `name!(..)`, but `a != b` and `if !x`
        if (prev_ == Prev::Ident && !is_prefix_keyword(last_word_) && is_punct(next, "!") &&
            next.spacing == Spacing::Alone && after && after->kind == TokKind::Group)
          return;
        out_.push_back(' ');
        return;
      case Prev::Literal:
        // `1 .0` must not print as the float `1.0`.
        if (is_punct(next, ",;")) return;
        out_.push_back(' ');
        return;
      case Prev::BraceClose:
        if (is_punct(next, ",;.?)")) return;
        if (next_punct || next_group || (next.kind == TokKind::Ident && buf_.str(next) == "else")) {
          out_.push_back(' ');
          return;
        }
        newline();
        indent();
        return;
    }
  }

  void open(Delim d, bool empty) {
    if (d == Delim::None) return;
    out_.append(opener(d));
    prev_ = Prev::Open;
    if (d == Delim::Brace && !empty) {
      ++indent_;
      newline();
    }
  }

  void close(Delim d) {
    if (d == Delim::None) return;
    if (d == Delim::Brace && prev_ != Prev::Open) {
      if (indent_ > 0) --indent_;
      if (prev_ != Prev::Line) newline();
      indent();
    }
    out_.append(closer(d));
    prev_ = d == Delim::Brace ? Prev::BraceClose : Prev::Close;
  }

  void indent() { out_.append(2 * (indent_ < 32 ? indent_ : 32), ' '); }

  void newline() {
    out_.push_back('\n');
    prev_ = Prev::Line;
  }

  const TokenBuf& buf_;
  std::string out_;
  Prev prev_ = Prev::Start;
  char last_ = 0;
  bool path_sep_ = false;
  bool unary_ = false;
  bool after_hash_ = false;
  std::string_view last_word_;  // the last identifier or literal
  uint32_t indent_ = 0;
};

}  // namespace

std::string print_source(const TokenBuf& buf) { return Printer(buf).run(); }

}  // namespace vx::text
