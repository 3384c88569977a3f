// Every grammar example, beside the function that parses it, is read whole by
// the rule it names.
#include <gtest/gtest.h>

#include "syntax/examples.h"
#include "test_util.h"

namespace vx {
namespace {

TEST(SyntaxExamples, EachReadsWholeByItsRule) {
  const ExampleTables files[] = {expr_examples(), path_examples(), type_examples(),
                                 pat_examples(),  stmt_examples(), item_examples()};
  for (const ExampleTables& file : files) {
    ASSERT_GT(file.count, 0u);
    for (size_t t = 0; t < file.count; ++t) {
      const ExampleTable& table = file.tables[t];
      for (size_t i = 0; i < table.count; ++i) {
        const GrammarExample& ex = table.items[i];
        const vxt::Parsed r = vxt::parse_whole(ex.rule, ex.text, Edition::Unknown);
        EXPECT_TRUE(r.ok) << table.function << ": " << ex.text << ": " << r.error.text;
      }
    }
  }
}

}  // namespace
}  // namespace vx
