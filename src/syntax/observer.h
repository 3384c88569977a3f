// Lets a tool see every node the parser reads (the corpus runner re-parses
// them); the macros never set one, so the parser pays a null test per node.
#pragma once

#include "syntax/syntax.h"

namespace vx {

struct SyntaxObserver {
  // A node that `rule` reads whole from `cursor_over(r, scope)`.
  virtual void node(Rule rule, Range r, const Scope& scope) = 0;

 protected:
  ~SyntaxObserver() = default;
};

inline void observe(const Parser& p, Rule rule, Range r, const Scope& scope) {
  if (p.observer) p.observer->node(rule, r, scope);
}

// The contents of the group at `c`, which `rule` reads.
inline void observe_contents(const Parser& p, Rule rule, const Cursor& c) {
  if (!p.observer) return;
  const Cursor in = enter(p, c);
  p.observer->node(rule, Range{in.pos, in.end}, in.scope);
}

}  // namespace vx
