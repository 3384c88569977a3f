/*
 * Encodes a token buffer as a header, one block of source text and a block of fixed-size records.
 * answer_measure flags the trees that may go as text, then runs walk with a writer that only
 * counts; answer_encode_into runs the same walk with real pointers. Both passes read the same
 * flags, so the buffer must stay unchanged between them and dst must hold plan.size.bytes() bytes.
 * answer_encode does both steps into a String sized from the plan.
 */
#include "tokens/answer.h"

namespace vx {

namespace {

constexpr uint8_t kAsText = 1;
constexpr uint8_t kLastSibling = 2;

char opening_char(Delim d) {
  switch (d) {
    case Delim::Paren: return '(';
    case Delim::Brace: return '{';
    case Delim::Bracket: return '[';
    case Delim::None: break;
  }
  // None has no character of its own. answer_measure never marks such a group as text, so render
  // does not get here.
  return ' ';
}

char closing_char(Delim d) {
  switch (d) {
    case Delim::Paren: return ')';
    case Delim::Brace: return '}';
    case Delim::Bracket: return ']';
    case Delim::None: break;
  }
  return ' ';
}

// Only a leading digit or double quote passes: `12u8` and `"a"` may go as text, while `b"x"`,
// `'a'` and `-1` become records.
bool starts_literal_safely(StringView s) {
  return !s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '"');
}

// Counts the answer when `text`/`recs` are null, writes it otherwise, so that
// measuring and writing cannot disagree.
struct AnswerWriter {
  uint8_t* text = nullptr;
  uint8_t* recs = nullptr;
  // Offset of the next write as well as the running total, so it advances even when nothing is
  // stored.
  size_t text_len = 0;
  size_t records = 0;

  void put(char c) {
    if (text) text[text_len] = static_cast<uint8_t>(c);
    ++text_len;
  }
  void put(StringView s) {
    if (text) copy_bytes(text + text_len, s.data(), s.size());
    text_len += s.size();
  }
  void record(uint8_t kind, uint8_t flag, uint8_t ch, uint32_t a, uint32_t b, SpanId span,
              SpanId open, SpanId close) {
    if (recs)
      wire_write_record(recs + records * kWireRecord, kind, flag, ch, a, b, span, open, close);
    ++records;
  }
};

// Source text of the sibling trees [begin, end): every token is followed by a
// space except Joint punctuation, which the flags allow only before the
// punctuation (or, for `'`, the identifier) it joins.
void render(const TokenBuf& buf, uint32_t begin, uint32_t end, AnswerWriter& w,
            Vec<uint32_t>& open_groups) {
  // The vector belongs to walk, so its storage is reused from one run to the next.
  open_groups.clear();
  auto close_ended = [&](uint32_t k) {
    // Several groups can end at one index, innermost on top. In `((a))` the groups at 0 (skip 3)
    // and 1 (skip 2) both end at 3, so two closers are written there.
    while (!open_groups.empty() && open_groups.back() + buf[open_groups.back()].skip == k) {
      w.put(closing_char(buf[open_groups.back()].delim));
      w.put(' ');
      open_groups.pop_back();
    }
  };
  for (uint32_t k = begin; k < end; ++k) {
    close_ended(k);
    const Token& t = buf[k];
    switch (t.kind) {
      case TokKind::Group:
        w.put(opening_char(t.delim));
        open_groups.push_back(k);
        break;
      case TokKind::Ident:
      case TokKind::Literal:
        w.put(buf.str(t));
        w.put(' ');
        break;
      case TokKind::Punct:
        w.put(t.ch);
        if (t.spacing == Spacing::Alone) w.put(' ');
        break;
    }
  }
  // Groups that end with the run have no later token whose turn would close them.
  close_ended(end);
}

// One walk for both measuring and writing: runs of text trees become one
// text record, origin copies one origin record, the rest a record each.
void walk(const TokenBuf& buf, const Vec<uint8_t>& flags, AnswerWriter& w) {
  const uint32_t n = buf.size();
  Vec<uint32_t> ends;
  // The bottom entry is not popped, since the loop needs i < n, so back() stays valid. It holds
  // the end of the innermost open group and keeps a text run from spilling into the parent's
  // siblings.
  ends.push_back(n);
  Vec<uint32_t> open_groups;
  auto run_end = [&](uint32_t i, uint32_t end) {
    while (i < end && (flags[i] & kAsText)) i += buf[i].skip;
    return i;
  };
  for (uint32_t i = 0; i < n;) {
    while (ends.back() == i) ends.pop_back();
    const Token& t = buf[i];
    if (flags[i] & kAsText) {
      const uint32_t j = run_end(i, ends.back());
      const size_t start = w.text_len;
      render(buf, i, j, w, open_groups);
      w.record(kWireText, 0, 0, static_cast<uint32_t>(start),
               static_cast<uint32_t>(w.text_len - start), kCallSite, 0, 0);
      i = j;
      continue;
    }
    if (t.origin != kNoOrigin) {
      // The one record stands for the whole tree, so the children are stepped over.
      w.record(kWireOrigin, 0, 0, t.origin, 0, t.span, 0, 0);
      i += t.skip;
      continue;
    }
    switch (t.kind) {
      case TokKind::Group: {
        uint32_t pieces = 0;
        const uint32_t end = i + t.skip;
        // Must count exactly the records the outer loop will write for the direct children: a text
        // run is one piece, any other tree is one. Text trees `a b`, then a foreign token, then
        // text `c` make 3 pieces.
        for (uint32_t c = i + 1; c < end; ++pieces)
          c = (flags[c] & kAsText) ? run_end(c, end) : c + buf[c].skip;
        w.record(kWireGroup, static_cast<uint8_t>(t.delim), 0, pieces, 0, t.span, t.open,
                 t.close);
        // Falling through to ++i enters the group at its first child; this entry ends its runs.
        ends.push_back(end);
        break;
      }
      case TokKind::Ident:
      case TokKind::Literal: {
        const size_t start = w.text_len;
        w.put(buf.str(t));
        w.record(t.kind == TokKind::Ident ? kWireIdent : kWireLiteral, 0, 0,
                 static_cast<uint32_t>(start), t.len, t.span, 0, 0);
        break;
      }
      case TokKind::Punct:
        w.record(kWirePunct, static_cast<uint8_t>(t.spacing), static_cast<uint8_t>(t.ch), 0, 0,
                 t.span, 0, 0);
        break;
    }
    ++i;
  }
}

void mark_last_siblings(const TokenBuf& buf, uint32_t begin, uint32_t end,
                        Vec<uint8_t>& flags) {
  // last_tree returns begin for an empty range, so without the test an empty group would mark the
  // token that follows it.
  if (begin < end) flags[buf.last_tree(Range{begin, end})] |= kLastSibling;
}

}  // namespace

AnswerPlan answer_measure(const TokenBuf& buf) {
  AnswerPlan plan;
  const uint32_t n = buf.size();
  plan.flags.assign(n, 0);
  Vec<uint8_t>& flags = plan.flags;
  mark_last_siblings(buf, 0, n, flags);
  for (uint32_t i = 0; i < n; ++i)
    if (buf[i].kind == TokKind::Group && buf[i].origin == kNoOrigin)
      mark_last_siblings(buf, i + 1, i + buf[i].skip, flags);
  // Backwards, so that a group sees its children and a Joint punct the token
  // after it.
  for (uint32_t k = n; k-- > 0;) {
    const Token& t = buf[k];
    bool ok = t.origin == kNoOrigin && t.span == kCallSite;
    if (ok) {
      switch (t.kind) {
        case TokKind::Group:
          ok = t.delim != Delim::None && t.open == kCallSite && t.close == kCallSite;
          // Direct children are enough, as each child's flag already covers everything below it.
          // An empty group passes.
          for (uint32_t c = k + 1; ok && c < k + t.skip; c += buf[c].skip) ok = flags[c] & kAsText;
          break;
        case TokKind::Ident: {
          const StringView s = buf.str(t);
          ok = !s.empty() && s[0] != '$';
          break;
        }
        case TokKind::Literal: ok = starts_literal_safely(buf.str(t)); break;
        case TokKind::Punct:
          if (t.spacing == Spacing::Alone) {
            ok = t.ch != '\'';
            break;
          }
          // Unless k is the last sibling, k + 1 is its next sibling. Requiring that one to be text
          // keeps both in the same run, so a run never ends right after an unspaced character.
          ok = !(flags[k] & kLastSibling) && k + 1 < n && (flags[k + 1] & kAsText);
          if (!ok) break;
          if (t.ch == '\'') {
            ok = buf[k + 1].kind == TokKind::Ident && buf.str(k + 1).substr(0, 2) != "r#";
          } else {
            const Token& next = buf[k + 1];
            // `+` before `=` passes. `/` before `/` or `*` does not, because written together they
            // would start a comment and swallow the text after them.
            ok = next.kind == TokKind::Punct && next.ch != '\'' &&
                 !(t.ch == '/' && (next.ch == '/' || next.ch == '*'));
          }
          break;
      }
    }
    if (ok) flags[k] |= kAsText;
  }
  AnswerWriter counter;
  walk(buf, flags, counter);
  plan.size.records = counter.records;
  plan.size.text = counter.text_len;
  return plan;
}

void answer_encode_into(const TokenBuf& buf, uint32_t span_count, const AnswerPlan& plan,
                        uint8_t* dst) {
  wire_write_header(dst, span_count, plan.size.records, plan.size.text);
  AnswerWriter w;
  w.text = dst + kWireHeader;
  // Records start right after the text, so the text size must be known before the first record is
  // written: with 10 bytes of text they begin at kWireHeader + 10.
  w.recs = w.text + plan.size.text;
  walk(buf, plan.flags, w);
}

String answer_encode(const TokenBuf& buf, uint32_t span_count) {
  const AnswerPlan plan = answer_measure(buf);
  String out(plan.size.bytes(), '\0');
  answer_encode_into(buf, span_count, plan, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace vx
