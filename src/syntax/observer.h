// Lets a tool see every node the parser reads (the corpus runner re-parses
// them); the macros never set one, so the parser pays a null test per node.
#pragma once

#include "syntax/cursor.h"

namespace vx {

enum class NodeKind : unsigned char { Expr, Pat, Type, Stmt, Item, FnItem, Block, MatchArms };

struct SyntaxObserver {
  // `r` is the node's sibling range; `scope` the scope it was read in.
  // Block and MatchArms name the brace group in `r.begin`.
  virtual void node(NodeKind kind, Range r, const Scope& scope) = 0;

 protected:
  ~SyntaxObserver() = default;
};

inline void observe(const Parser& p, NodeKind kind, Range r, const Scope& scope) {
  if (p.observer) p.observer->node(kind, r, scope);
}

}  // namespace vx
