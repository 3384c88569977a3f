/*
 * Builds and walks token trees stored flat in one array. A group is a single token whose skip
 * counts itself and all it holds, so its children follow it directly and adding skip leads to the
 * next sibling. Identifiers and literals keep an offset and length into the buffer's shared text.
 * tpl scans a template once, left to right, and turns it into Builder calls; open and close must
 * pair up, since close is what fills in skip. Errors are not returned but left in the buffer's
 * fault.
 */
#include "tokens/token.h"

namespace vx {

bool is_punct_char(char c) {
  return c != 0 && StringView(kPunctChars).find(c) != StringView::npos;
}

// Steps by skip, so a group counts once however much it holds: `a (b c) d` is five tokens but 3
// trees.
uint32_t TokenBuf::count_trees(Range r) const {
  uint32_t n = 0;
  for (uint32_t i = r.begin; i < r.end; i += toks[i].skip) ++n;
  return n;
}

// Returns r.begin when the range is empty or `skip` rejects every tree, so a caller that cares
// must check for that first.
uint32_t TokenBuf::last_tree(Range r, bool (*skip)(const TokenBuf&, uint32_t)) const {
  uint32_t last = r.begin;
  for (uint32_t i = r.begin; i < r.end; i += toks[i].skip)
    if (!skip || !skip(*this, i)) last = i;
  return last;
}

void reserve_output(TokenBuf& out, const TokenBuf& input, OutputSize fixed, OutputSize per_item,
                    size_t items) {
  // Only an estimate; the arrays still grow if it is low. 100 input tokens, 20 fixed and 5 for
  // each of 8 items reserve 160.
  out.toks.reserve(input.size() + fixed.trees + per_item.trees * items);
  out.text.reserve(input.text.size() + fixed.text + per_item.text * items);
}

uint32_t Builder::push_text(StringView s) {
  // Taken before the append, so it marks where `s` will start. An offset stays right when the text
  // moves as it grows.
  auto off = static_cast<uint32_t>(out_.text.size());
  out_.text.append(s.data(), s.size());
  return off;
}

void Builder::ident(StringView text, SpanId s) {
  Token t;
  set(t.kind, TokKind::Ident);
  t.text = push_text(text);
  t.len = static_cast<uint32_t>(text.size());
  t.span = s;
  out_.toks.push_back(t);
}

void Builder::punct(char c, Spacing sp, SpanId s) {
  Token t;
  set(t.kind, TokKind::Punct);
  t.ch = c;
  set(t.spacing, sp);
  t.span = s;
  out_.toks.push_back(t);
}

void Builder::literal(StringView text, SpanId s) {
  Token t;
  set(t.kind, TokKind::Literal);
  t.text = push_text(text);
  t.len = static_cast<uint32_t>(text.size());
  t.span = s;
  out_.toks.push_back(t);
}

void Builder::unsuffixed(uint64_t value) {
  char buf[24];
  int n = 0;
  do {
    // Fills the buffer from its end, as the lowest digit comes first: 305 puts 5, 0, 3 at indexes
    // 23, 22, 21 and the view starts at 21. The largest value has 20 digits, and 0 still yields
    // one.
    buf[sizeof buf - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  literal(StringView(buf + sizeof buf - n, static_cast<size_t>(n)));
}

void Builder::string_literal(StringView value) {
  String lit;
  lit.reserve(value.size() + 2);
  lit.push_back('"');
  static const char kHex[] = "0123456789abcdef";
  for (char ch : value) {
    // Unsigned, since where char is signed the bytes of UTF-8 sequences would be negative and pass
    // the `< 0x20` test.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': lit += "\\\""; break;
      case '\\': lit += "\\\\"; break;
      case '\n': lit += "\\n"; break;
      case '\r': lit += "\\r"; break;
      case '\t': lit += "\\t"; break;
      case '\0': lit += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          lit += "\\x";
          lit.push_back(kHex[c >> 4]);
          lit.push_back(kHex[c & 15]);
        } else {
          lit.push_back(ch);  // UTF-8 passes through unchanged
        }
    }
  }
  lit.push_back('"');
  literal(lit);
}

void Builder::open(Delim d, SpanId whole, SpanId open, SpanId close) {
  Token t;
  set(t.kind, TokKind::Group);
  set(t.delim, d);
  t.span = whole;
  t.open = open;
  t.close = close;
  // The index the group is about to get; close needs it to set skip.
  stack_.push_back(out_.size());
  out_.toks.push_back(t);
}

void Builder::close() {
  if (stack_.empty()) return fault("template closes a group that is not open");
  uint32_t g = stack_.back();
  stack_.pop_back();
  // With the group at 4 and two tokens inside, the size is now 7 and skip becomes 3.
  out_.toks[g].skip = out_.size() - g;
}

void Builder::fault(StringView what) {
  // The first message wins; later ones are dropped.
  if (out_.fault.empty()) out_.fault = what;
}

void Builder::splice(const TokenBuf& src, Range r) {
  if (!src.fault.empty()) fault(src.fault);
  for (uint32_t i = r.begin; i < r.end; ++i) {
    // skip is relative, so groups copy over unchanged provided `r` covers whole trees. Only text
    // offsets need renewing.
    Token t = src.toks[i];
    if (t.kind == TokKind::Ident || t.kind == TokKind::Literal) {
      t.text = push_text(src.str(src.toks[i]));
    }
    out_.toks.push_back(t);
  }
}

IndexedName::IndexedName(StringView prefix, uint32_t index) {
  // At most 20 prefix bytes and 10 digits are stored. Digits come out lowest first and are then
  // reversed: `f` with 42 gives `f42`.
  size_t n = prefix.size() < 20 ? prefix.size() : 20;
  for (size_t i = 0; i < n; ++i) buf[i] = prefix[i];
  char digits[12];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  while (d > 0) buf[n++] = digits[--d];
  len = static_cast<uint8_t>(n);
}

namespace {

// A template spells its own names in ASCII; the text host's lexer, which
// reads users' source, takes any non-ASCII byte as well.
bool is_ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_ident_char(char c) { return is_ascii_ident_start(c) || (c >= '0' && c <= '9'); }

// Length of the operator that starts `s`: 1 when no multi-character one does.
size_t operator_len(StringView s) {
  // Every joined operator goes on with punctuation; most punctuation in a
  // template stands alone.
  if (s.size() < 2 || !is_punct_char(s[1])) return 1;
  // The first match wins, so a longer operator must stand before its own prefix in the table.
  for (StringView op : kJoinedOperators)
    if (s.substr(0, op.size()) == op) return op.size();
  return 1;
}

const Arg* find_arg(StringView name, const Arg* args, size_t nargs) {
  for (size_t i = 0; i < nargs; ++i)
    if (args[i].name == name) return &args[i];
  return nullptr;
}

}  // namespace

void tpl(Builder& b, StringView s, const Arg* args, size_t nargs) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == ' ' || c == '\n' || c == '\t') {
      ++i;
    } else if (c == '$') {
      size_t j = i + 1;
      while (j < n && is_ascii_ident_char(s[j])) ++j;
      const StringView name = s.substr(i + 1, j - i - 1);
      const Arg* a = find_arg(name, args, nargs);
      if (!a) return b.fault("template names an unknown placeholder: $" + name);
      // An argument of neither kind adds no tokens.
      if (a->kind == Arg::Trees) b.splice(*a->buf, a->range);
      else if (a->kind == Arg::Ident) b.ident(a->text, a->span);
      i = j;
    } else if (is_ascii_ident_start(c)) {
      size_t j = i + 1;
      while (j < n && is_ascii_ident_char(s[j])) ++j;
      b.ident(s.substr(i, j - i));
      i = j;
    } else if (c >= '0' && c <= '9') {
      size_t j = i + 1;
      while (j < n && is_ascii_ident_char(s[j])) ++j;
      b.literal(s.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      // A backslash takes the next character with it, so `\"` does not end the string. That step
      // can pass n, hence the `>=` below.
      size_t j = i + 1;
      while (j < n && s[j] != '"') j += (s[j] == '\\') ? 2 : 1;
      if (j >= n) return b.fault("template has an unterminated string");
      b.literal(s.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '\'') {
      b.punct('\'', Spacing::Joint);
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      b.open(c == '(' ? Delim::Paren : c == '[' ? Delim::Bracket : Delim::Brace);
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      // Ends the innermost open group whatever bracket is written; the template must match them
      // itself.
      b.close();
      ++i;
    } else {
      // Joint inside an operator, Alone at its end.
      const size_t len = operator_len(s.substr(i));
      // For an operator of length 3, indexes 0 and 1 are Joint and 2 is Alone. Neighbours that
      // form no listed operator are each taken singly and come out Alone.
      for (size_t k = 0; k + 1 < len; ++k) b.punct(s[i + k], Spacing::Joint);
      b.punct(s[i + len - 1], Spacing::Alone);
      i += len;
    }
  }
}

}  // namespace vx
