// Grammar examples kept beside the functions that parse them; a test lexes
// each one and checks that its rule reads it whole.
#pragma once

#include <cstddef>

#include "tokens/containers.h"

namespace vx {

enum class GrammarRule : unsigned char { Expr, ArmBody, Type, Pat, Stmt, Item, FnItem, File };

struct GrammarExample {
  GrammarRule rule;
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

ExampleTables expr_examples();   // expr.cpp and path.cpp
ExampleTables type_examples();   // type.cpp
ExampleTables pat_examples();    // pat.cpp
ExampleTables item_examples();   // attr.cpp, stmt.cpp and item.cpp

}  // namespace vx
