// Invariants that every expansion keeps for every input. A broken invariant
// aborts, which the fuzzer reports as a finding with the input that broke it.
#pragma once

#include <string_view>

#include "lib/entry.h"
#include "tokens/token.h"

namespace vx::fuzz {

[[noreturn]] void fail(const char* what, std::string_view detail = {});

// Groups close where their sizes say, texts lie in the buffer and every
// token is one the host can build (a valid punctuation character, a non-empty
// identifier or literal).
void check_tree(const TokenBuf& buf, const char* what);

// Same trees, texts, spans and origins.
bool same_tokens(const TokenBuf& a, const TokenBuf& b);

// One invocation: `args` is empty for function-like macros. Input origins
// must be pre-order indexes, the arguments' first, as every host sets them.
struct Invocation {
  MacroId id;
  const TokenBuf* args;
  const TokenBuf* input;
};

// The checks on one expansion's output:
//  - it is never empty;
//  - it is well formed (check_tree);
//  - it is exactly one compile error, or the macro's own shape (one brace
//    group; the attribute and a function item for the test attribute; the
//    count error of stream_select!);
//  - every span is the call site or a span of the input;
//  - a tree that claims an input origin is a verbatim copy of that tree;
//  - generated identifiers and literals are valid UTF-8 and lexically sound;
//  - but for select!, the expansion reads back by the engine's own grammar.
void check_output(const Invocation& inv, const TokenBuf& out);

// Expands `inv` into `out` with the streams in the compiler's order: the
// input, or the attribute's arguments and then its item.
void expand(const Invocation& inv, TokenBuf& out);

// Expands twice, checks the output and that both runs agree.
void expand_and_check(const Invocation& inv);

// A well-formed Rust string literal such as the compile-error message.
bool is_string_literal(std::string_view lit);

}  // namespace vx::fuzz
