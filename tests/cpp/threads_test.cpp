// The compiler expands on several threads at once. Expanding the same inputs
// on many threads together must give exactly the tokens that expanding them
// one at a time gives; run under ThreadSanitizer this also shows that no
// expansion touches state another one can see.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lib/entry.h"
#include "test_util.h"
#include "text_host.h"
#include "tokens/wire.h"

namespace {

struct Case {
  const char* macro;
  const char* input;
  const char* args;
};

// Each macro on input it accepts and on input it refuses.
constexpr Case kCases[] = {
    {"join", "a, f(x).await, async { 1 }, Foo { a: [1; 2] },", ""},
    {"join", "a b", ""},
    {"try_join", "a, |x| x?, b", ""},
    {"select", "a = f => 1, b = g => { 2 } complete => 3, default => 4", ""},
    {"select", "complete => 1, complete => 2", ""},
    {"select_biased", "| Some(v) | None = f => v, x = g => if c { 1 } else { 2 },", ""},
    {"stream_select", "s1, s2, { s3 }", ""},
    {"stream_select", "a", ""},
    {"test", "async fn t() -> Result<(), E> { let x = f().await?; Ok(x) }", ""},
    {"test", "async fn t() {}", "x"},
    {"test", "fn t() {}", ""},
};

struct Prepared {
  vx::MacroId id;
  // In the compiler's order: the input or the attribute's arguments, then the item.
  vx::TokenBuf first, second;
  vx::TokenBuf expected;
  std::string first_wire, second_wire;  // what the compiler's host would send
  std::string expected_wire;
};

std::vector<Prepared> prepare() {
  std::vector<Prepared> all;
  for (const Case& c : kCases) {
    const vx::MacroInfo* info = vx::find_macro(c.macro);
    EXPECT_NE(info, nullptr) << c.macro;
    if (!info) continue;
    Prepared p;
    p.id = info->id;
    vx::text::SpanTable spans;
    vx::text::LexError err;
    vx::TokenBuf args, input;
    EXPECT_TRUE(vx::text::lex(c.args, 1, 0, args, spans, &err)) << c.args;
    EXPECT_TRUE(vx::text::lex(c.input, 0, info->attribute ? args.size() : 0, input, spans, &err))
        << c.input;
    p.first = info->attribute ? args : input;
    if (info->attribute) p.second = input;
    vx::expand(p.id, p.first, p.second, p.expected);

    auto plain = [&spans](vx::TokenBuf b) -> std::string {
      for (vx::Token& t : b.toks) t.origin = vx::kNoOrigin;
      return vx::wire_encode(b, static_cast<uint32_t>(spans.spans.size()));
    };
    p.first_wire = plain(p.first);
    p.second_wire = info->attribute ? plain(p.second) : std::string();
    all.push_back(std::move(p));
  }
  return all;
}

// Through the C entry, as the compiler's host calls it; "" on a fault.
std::string expand_wire(const Prepared& p) {
  uint8_t* out = nullptr;
  size_t len = 0;
  const auto* first = reinterpret_cast<const uint8_t*>(p.first_wire.data());
  const auto* second = reinterpret_cast<const uint8_t*>(p.second_wire.data());
  const int rc = vexil_expand(static_cast<uint32_t>(p.id), first, p.first_wire.size(), second,
                              p.second_wire.size(), &out, &len);
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), len) : std::string();
  vexil_free(out);
  return bytes;
}

bool same_output(const vx::TokenBuf& a, const vx::TokenBuf& b) {
  return vxt::exact_diff(a, b).empty();
}

TEST(Threads, ConcurrentExpansionsMatchSequentialOnes) {
  std::vector<Prepared> cases = prepare();
  ASSERT_EQ(cases.size(), std::size(kCases));
  for (Prepared& p : cases) {
    p.expected_wire = expand_wire(p);
    ASSERT_FALSE(p.expected_wire.empty()) << "the C entry faulted on a case";
  }

  const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
  constexpr int kRounds = 40;
  std::atomic<int> token_mismatches{0}, wire_mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      vx::TokenBuf out;
      for (int r = 0; r < kRounds; ++r) {
        // Each thread walks the cases from its own starting point, so that
        // different macros run side by side.
        for (size_t k = 0; k < cases.size(); ++k) {
          const Prepared& p = cases[(k + t) % cases.size()];
          vx::expand(p.id, p.first, p.second, out);
          if (!same_output(out, p.expected)) ++token_mismatches;
          if (expand_wire(p) != p.expected_wire) ++wire_mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(token_mismatches.load(), 0);
  EXPECT_EQ(wire_mismatches.load(), 0);
}

}  // namespace
