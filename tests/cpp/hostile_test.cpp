// Inputs no one writes on purpose but a generator or a fuzzer might: huge
// counts, huge tokens and nesting far past any sane depth. Each must expand or
// fail with a clear error at a sensible place, and the text host must survive
// lexing and printing it. Only results are asserted, never times.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "entry/entry.h"
#include "syntax/cursor.h"
#include "test_util.h"
#include "tokens/wire.h"

namespace {

bool has_ident(const vx::TokenBuf& buf, std::string_view text) {
  for (const vx::Token& t : buf.toks)
    if (t.kind == vx::TokKind::Ident && buf.str(t) == text) return true;
  return false;
}

// The output is one brace group, as every function-like expansion is.
::testing::AssertionResult is_one_block(const vxt::Expansion& e) {
  if (!e.lexed) return ::testing::AssertionFailure() << "did not lex";
  if (!vxt::compile_errors(e).empty())
    return ::testing::AssertionFailure() << "compile error: " << vxt::compile_errors(e)[0].message;
  if (e.out.size() == 0 || e.out[0].kind != vx::TokKind::Group ||
      e.out[0].delim != vx::Delim::Brace || e.out[0].skip != e.out.size())
    return ::testing::AssertionFailure() << "output is not one brace group";
  return ::testing::AssertionSuccess();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXIL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXIL_SANITIZED 1
#endif

// The compiler runs a macro on 8 MiB of stack. The engine needs about 256 KiB
// at the depth limit (sanitizers make frames several times larger), so these
// stacks leave a wide margin.
#ifdef VEXIL_SANITIZED
constexpr size_t kStack = 4u << 20;
#else
constexpr size_t kStack = 1u << 20;
#endif

// Runs `body` on a thread with a stack of `bytes`.
void run_on_stack(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* fn) -> void* {
    (*static_cast<const std::function<void()>*>(fn))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

const std::string kTooDeep = "input nests too deeply for this macro (the limit is " +
                             std::to_string(vx::kMaxDepth) + " levels)";

constexpr size_t kMillion = 1000000;

TEST(Hostile, JoinOfOneMillionOperands) {
  vxt::Expansion e = vxt::expand_text("join", vxt::repeat("a, ", kMillion));
  ASSERT_TRUE(is_one_block(e));
  EXPECT_TRUE(has_ident(e.out, "_fut999999"));
  EXPECT_FALSE(has_ident(e.out, "_fut1000000"));
}

TEST(Hostile, SelectOfOneHundredThousandArms) {
  vxt::Expansion e = vxt::expand_text("select", vxt::repeat("x = f => 1, ", 100000) + "complete => 2");
  ASSERT_TRUE(is_one_block(e));
  EXPECT_TRUE(has_ident(e.out, "_99999"));
  EXPECT_FALSE(has_ident(e.out, "_100000"));
}

TEST(Hostile, SixteenMebibyteStringLiteral) {
  const std::string lit = "\"" + vxt::repeat("x", 16u << 20) + "\"";
  vxt::Expansion e = vxt::expand_text("join", lit + ", b");
  ASSERT_TRUE(is_one_block(e));
  bool found = false;
  for (const vx::Token& t : e.out.toks)
    if (t.kind == vx::TokKind::Literal && e.out.str(t).size() == lit.size()) found = true;
  EXPECT_TRUE(found) << "the literal did not come through whole";
}

TEST(Hostile, VeryLongPaths) {
  // Segments are read in a loop, so neither form is limited by depth.
  vxt::Expansion plain = vxt::expand_text("join", vxt::repeat("a::", kMillion) + "a");
  ASSERT_TRUE(is_one_block(plain));
  vxt::Expansion generic = vxt::expand_text("join", vxt::repeat("a::<T>::", 100000) + "f()");
  ASSERT_TRUE(is_one_block(generic));
}

// `head` + `open` × n + `core` + `close` × n + `tail`.
struct Nesting {
  const char* name;
  const char* macro;
  const char* head;
  const char* open;
  const char* core;
  const char* close;
  const char* tail;
  bool expands;        // a chain read in a loop expands at any length
  const char* culprit;  // for the rest, the token the error points at
};

constexpr Nesting kNestings[] = {
    {"parens", "join", "", "(", "a", ")", "", false, "("},
    {"brackets", "join", "", "[", "a", "]", "", false, "["},
    {"braces", "join", "", "{", "a", "}", "", false, "{"},
    {"blocks_in_braces", "join", "", "{ ", "a", " }", "", false, "{"},
    {"closures", "join", "", "|x| ", "a", "", "", false, "x"},
    {"move_closures", "join", "", "move || ", "a", "", "", false, "move"},
    {"negation", "join", "", "-", "a", "", "", false, "-"},
    {"not", "join", "", "!", "a", "", "", false, "!"},
    {"refs", "join", "", "&", "a", "", "", false, "&"},
    {"derefs", "join", "", "*", "a", "", "", false, "*"},
    {"returns", "join", "", "return ", "a", "", "", false, "return"},
    {"assignments", "join", "", "a = ", "a", "", "", false, "a"},
    {"else_if_chain", "join", "", "if a { 1 } else ", "{ 2 }", "", "", true, ""},
    {"generic_types", "join", "a as ", "V<", "T", ">", "", false, "<"},
    {"generic_args", "join", "", "f::<", "T", ">", "()", false, "f"},
    {"ref_types", "join", "a as ", "&", "T", "", "", false, "&"},
    {"binary_chain", "join", "", "a + ", "a", "", "", true, ""},
    {"method_chain", "join", "a", "", "", ".f()", "", true, ""},
    {"try_chain", "join", "a", "", "", "?", "", true, ""},
    {"ref_patterns", "select", "", "&", "x", "", " = f => 1", false, "&"},
    {"paren_patterns", "select", "", "(", "x", ")", " = f => 1", false, "("},
    {"arm_body_blocks", "select", "x = f => ", "{", "1", "}", "", false, "{"},
    {"stream_operand", "stream_select", "", "(", "a", ")", ", b", false, "("},
    {"fn_body_blocks", "test", "async fn t() { ", "{", "", "}", " }", false, "{"},
    {"fn_return_refs", "test", "async fn t() -> ", "&", "T", "", " {}", false, "&"},
};

// In test lists and failures a case shows as its name and text, not its bytes.
void PrintTo(const Nesting& n, std::ostream* os) {
  *os << n.name << ": " << n.macro << "!(" << n.head << n.open << "..." << n.core << n.close
      << "..." << n.tail << ")";
}

class DeepNesting : public ::testing::TestWithParam<Nesting> {};

TEST_P(DeepNesting, MillionLevelsOnASmallStack) {
  const Nesting& n = GetParam();
  const std::string text = std::string(n.head) + vxt::repeat(n.open, kMillion) + n.core +
                           vxt::repeat(n.close, kMillion) + n.tail;
  vxt::Expansion e;
  run_on_stack(kStack, [&] {
    e = vxt::expand_text(n.macro, text);
    // The text host prints both sides without growing the stack.
    EXPECT_FALSE(vx::text::print_source(e.input).empty());
    EXPECT_FALSE(vx::text::dump_tokens(e.out, e.spans).empty());
  });
  ASSERT_TRUE(e.lexed);
  if (n.expands) {
    EXPECT_TRUE(is_one_block(e));
    return;
  }
  const std::vector<vxt::CompileError> errors = vxt::compile_errors(e);
  ASSERT_EQ(errors.size(), 1u) << vx::text::print_source(e.out).substr(0, 300);
  EXPECT_EQ(errors[0].message, kTooDeep);
  EXPECT_EQ(errors[0].start, n.culprit);
  // At the level where the limit is passed, not at the end or the call site.
  const uint32_t offset = e.spans.spans[errors[0].start_span].start;
  const size_t level_bytes = std::string_view(n.open).size();
  EXPECT_GE(offset, std::string_view(n.head).size());
  EXPECT_LT(offset, std::string_view(n.head).size() + (vx::kMaxDepth + 1) * level_bytes);
}

INSTANTIATE_TEST_SUITE_P(Hostile, DeepNesting, ::testing::ValuesIn(kNestings),
                         [](const ::testing::TestParamInfo<Nesting>& i) { return i.param.name; });

TEST(Hostile, NestingBelowTheLimitExpands) {
  // One level goes to the operand itself, so this is the deepest group that fits.
  const size_t deepest = vx::kMaxDepth - 1;
  vxt::Expansion fits = vxt::expand_text("join", vxt::repeat("(", deepest) + "a" + vxt::repeat(")", deepest));
  EXPECT_TRUE(is_one_block(fits));
  vxt::Expansion over =
      vxt::expand_text("join", vxt::repeat("(", deepest + 1) + "a" + vxt::repeat(")", deepest + 1));
  ASSERT_EQ(vxt::compile_errors(over).size(), 1u);
  EXPECT_EQ(vxt::compile_errors(over)[0].message, kTooDeep);
}

TEST(Hostile, LexerRefusesUnclosedMillionDeepNesting) {
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  vx::text::LexError err;
  EXPECT_FALSE(vx::text::lex(vxt::repeat("(", kMillion), 0, 0, buf, spans, &err));
  EXPECT_EQ(err.message, "unclosed delimiter");
}

// --- the C boundary ---------------------------------------------------------

struct Rec {
  uint8_t kind, flag, ch;
  uint32_t a, b, span, open, close;
};

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A wire buffer as written, right or wrong; `records` < 0 counts `recs`.
std::string wire(uint32_t spans, std::string_view text, std::initializer_list<Rec> recs,
                 int64_t records = -1, uint32_t magic = vx::kWireMagic) {
  std::string s;
  put32(s, magic);
  put32(s, spans);
  put32(s, records < 0 ? static_cast<uint32_t>(recs.size()) : static_cast<uint32_t>(records));
  put32(s, static_cast<uint32_t>(text.size()));
  s.append(text);
  for (const Rec& r : recs) {
    s.push_back(static_cast<char>(r.kind));
    s.push_back(static_cast<char>(r.flag));
    s.push_back(static_cast<char>(r.ch));
    s.push_back(0);
    for (uint32_t v : {r.a, r.b, r.span, r.open, r.close}) put32(s, v);
  }
  return s;
}

struct Answer {
  int status;
  std::string bytes;
};

Answer call(uint32_t macro, const std::string& first, const std::string& second = "") {
  uint8_t* out = nullptr;
  size_t len = 0;
  const int rc = vexil_expand(macro, reinterpret_cast<const uint8_t*>(first.data()), first.size(),
                              reinterpret_cast<const uint8_t*>(second.data()), second.size(),
                              &out, &len);
  Answer a{rc, std::string(reinterpret_cast<char*>(out), len)};
  vexil_free(out);
  return a;
}

constexpr uint32_t kJoin = 0, kTest = 4;
const Rec kIdentA{1, 0, 0, 0, 1, 1, 0, 0};  // `a` at span 1

struct Malformed {
  const char* name;
  std::string bytes;
  const char* why;
};

TEST(Boundary, MalformedBuffersAreRefusedAndTheNextCallWorks) {
  const std::string good = wire(2, "a", {kIdentA});
  std::string truncated = good;
  truncated.pop_back();
  const Malformed cases[] = {
      {"empty", "", "token buffer has no valid header"},
      {"short_header", good.substr(0, 10), "token buffer has no valid header"},
      {"wrong_magic", wire(2, "a", {kIdentA}, -1, 0x31575857u), "token buffer has no valid header"},
      {"truncated_record", truncated, "token buffer size does not match its header"},
      {"more_records_claimed", wire(2, "a", {kIdentA}, 2), "token buffer size does not match its header"},
      {"no_span_table", wire(0, "a", {kIdentA}), "token buffer size does not match its header"},
      {"unknown_span", wire(2, "a", {{1, 0, 0, 0, 1, 2, 0, 0}}), "token record names an unknown span"},
      {"unknown_close_span", wire(2, "", {{0, 0, 0, 0, 0, 1, 1, 9}}), "token record names an unknown span"},
      {"group_past_the_end", wire(2, "a", {{0, 0, 0, 2, 0, 1, 1, 1}, kIdentA}), "group record is malformed"},
      {"unknown_delimiter", wire(2, "", {{0, 4, 0, 0, 0, 1, 1, 1}}), "group record is malformed"},
      {"group_short_of_children",
       wire(2, "a", {{0, 0, 0, 2, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1}, kIdentA}),
       "group record claims more trees than the buffer holds"},
      {"text_past_the_end", wire(2, "a", {{1, 0, 0, 0, 2, 1, 0, 0}}), "token text lies outside the buffer"},
      {"text_offset_past_the_end", wire(2, "a", {{3, 0, 0, 0xFFFFFFFFu, 2, 1, 0, 0}}),
       "token text lies outside the buffer"},
      {"empty_text", wire(2, "a", {{1, 0, 0, 0, 0, 1, 0, 0}}), "token text lies outside the buffer"},
      {"letter_as_punct", wire(2, "", {{2, 0, 'a', 0, 0, 1, 0, 0}}), "punctuation record is malformed"},
      {"bad_spacing", wire(2, "", {{2, 2, '+', 0, 0, 1, 0, 0}}), "punctuation record is malformed"},
      {"origin_in_input", wire(2, "", {{4, 0, 0, 0, 0, 1, 0, 0}}), "token record has an unknown kind"},
  };
  for (const Malformed& m : cases) {
    SCOPED_TRACE(m.name);
    const Answer a = call(kJoin, m.bytes);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.bytes, std::string("vexil: malformed token buffer: ") + m.why);
    // The attribute's item goes through the same check.
    const Answer item = call(kTest, wire(1, "", {}), m.bytes);
    EXPECT_EQ(item.status, 1);
    EXPECT_EQ(item.bytes, std::string("vexil: malformed token buffer: ") + m.why);
    // Nothing is left behind: the next call expands.
    const Answer next = call(kJoin, good);
    EXPECT_EQ(next.status, 0);
    EXPECT_GT(next.bytes.size(), vx::kWireHeader);
  }
}

TEST(Boundary, UnknownMacroIndexIsAFaultAndTheNextCallWorks) {
  const std::string good = wire(2, "a", {kIdentA});
  for (uint32_t index : {uint32_t{vx::kMacroCount}, 0xFFFFFFFFu}) {
    const Answer a = call(index, good);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.bytes, "vexil: unknown macro index");
  }
  EXPECT_EQ(call(kJoin, good).status, 0);
}

}  // namespace
