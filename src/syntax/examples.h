// Grammar examples kept beside the functions that parse them; a test lexes
// each one and checks that its rule reads it whole.
#pragma once

#include "syntax/syntax.h"

namespace vx {

struct GrammarExample {
  Rule rule;
  StringView text;
};

// One table per grammar function, e.g. `kClosureExamples` right above
// `parse_closure`; each grammar file lists its tables in one array.
struct ExampleTable {
  const char* function;
  const GrammarExample* items;
  size_t count;
};

struct ExampleTables {
  const ExampleTable* tables;
  size_t count;
};

// One list per grammar file.
ExampleTables expr_examples();
ExampleTables path_examples();
ExampleTables type_examples();
ExampleTables pat_examples();
ExampleTables stmt_examples();
ExampleTables item_examples();

}  // namespace vx
