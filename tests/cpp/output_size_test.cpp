// Each family sizes its output once from the operand count: a template that
// grows past its estimate would send every large expansion through a
// doubling, and an estimate far above the templates wastes fresh pages.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

TEST(OutputSize, LargeExpansionsFitTheirReservation) {
  struct Case {
    const char* macro;
    const char* item;  // one operand or arm, repeated
  };
  const Case cases[] = {
      {"join", "a,"},
      {"try_join", "a,"},
      {"select", "x = a => b,"},
      {"select_biased", "x = f() => b,"},
      {"stream_select", "a,"},
  };
  for (const Case& c : cases) {
    for (int n : {1000, 10000}) {
      SCOPED_TRACE(std::string(c.macro) + " x" + std::to_string(n));
      std::string input;
      for (int i = 0; i < n; ++i) input += c.item;
      const vxt::Expansion e = vxt::expand_text(c.macro, input);
      ASSERT_GT(e.out.size(), 2u * static_cast<uint32_t>(n));
      EXPECT_LT(static_cast<double>(e.out.toks.capacity()), 1.5 * e.out.toks.size());
      EXPECT_LT(static_cast<double>(e.out.text.capacity()), 1.5 * e.out.text.size());
    }
  }
}

}  // namespace
