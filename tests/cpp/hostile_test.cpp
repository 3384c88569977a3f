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

#include "syntax/cursor.h"
#include "test_util.h"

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

}  // namespace
