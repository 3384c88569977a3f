// Inputs no one writes on purpose but a generator or a fuzzer might: huge
// counts, huge tokens and nesting far past any sane depth. Each must expand or
// fail with a clear error at a sensible place, and the text host must survive
// lexing and printing it. Only results are asserted, never times.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/cursor.h"
#include "test_util.h"

namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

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

const std::string kTooDeep = "input nests too deeply for this macro (the limit is " +
                             std::to_string(vx::kMaxDepth) + " levels)";

constexpr size_t kMillion = 1000000;

TEST(Hostile, JoinOfOneMillionOperands) {
  vxt::Expansion e = vxt::expand_text("join", repeat("a, ", kMillion));
  ASSERT_TRUE(is_one_block(e));
  EXPECT_TRUE(has_ident(e.out, "_fut999999"));
  EXPECT_FALSE(has_ident(e.out, "_fut1000000"));
}

TEST(Hostile, SelectOfOneHundredThousandArms) {
  vxt::Expansion e = vxt::expand_text("select", repeat("x = f => 1, ", 100000) + "complete => 2");
  ASSERT_TRUE(is_one_block(e));
  EXPECT_TRUE(has_ident(e.out, "_99999"));
  EXPECT_FALSE(has_ident(e.out, "_100000"));
}

TEST(Hostile, SixteenMebibyteStringLiteral) {
  const std::string lit = "\"" + repeat("x", 16u << 20) + "\"";
  vxt::Expansion e = vxt::expand_text("join", lit + ", b");
  ASSERT_TRUE(is_one_block(e));
  bool found = false;
  for (const vx::Token& t : e.out.toks)
    if (t.kind == vx::TokKind::Literal && e.out.str(t).size() == lit.size()) found = true;
  EXPECT_TRUE(found) << "the literal did not come through whole";
}

TEST(Hostile, VeryLongPaths) {
  // Segments are read in a loop, so neither form is limited by depth.
  vxt::Expansion plain = vxt::expand_text("join", repeat("a::", kMillion) + "a");
  ASSERT_TRUE(is_one_block(plain));
  vxt::Expansion generic = vxt::expand_text("join", repeat("a::<T>::", 100000) + "f()");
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

class DeepNesting : public ::testing::TestWithParam<Nesting> {};

TEST_P(DeepNesting, MillionLevels) {
  const Nesting& n = GetParam();
  const std::string text = std::string(n.head) + repeat(n.open, kMillion) + n.core +
                           repeat(n.close, kMillion) + n.tail;
  vxt::Expansion e = vxt::expand_text(n.macro, text);
  ASSERT_TRUE(e.lexed);
  // The text host prints both sides without growing the stack.
  EXPECT_FALSE(vx::text::print_source(e.input).empty());
  EXPECT_FALSE(vx::text::dump_tokens(e.out, e.spans).empty());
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
  vxt::Expansion fits = vxt::expand_text("join", repeat("(", deepest) + "a" + repeat(")", deepest));
  EXPECT_TRUE(is_one_block(fits));
  vxt::Expansion over =
      vxt::expand_text("join", repeat("(", deepest + 1) + "a" + repeat(")", deepest + 1));
  ASSERT_EQ(vxt::compile_errors(over).size(), 1u);
  EXPECT_EQ(vxt::compile_errors(over)[0].message, kTooDeep);
}

TEST(Hostile, LexerRefusesUnclosedMillionDeepNesting) {
  vx::TokenBuf buf;
  vx::text::SpanTable spans;
  vx::text::LexError err;
  EXPECT_FALSE(vx::text::lex(repeat("(", kMillion), 0, 0, buf, spans, &err));
  EXPECT_EQ(err.message, "unclosed delimiter");
}

}  // namespace
