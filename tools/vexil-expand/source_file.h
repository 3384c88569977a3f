// vexil-expand on a whole source file: every invocation of the macros in it
// replaced by its expansion, the rest of the text byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/entry.h"
#include "tokens/token.h"

namespace vx::tool {

// Expansions nested deeper than this stop the tool, as the compiler's
// recursion limit stops the compiler.
inline constexpr uint32_t kMaxNesting = 128;

inline constexpr std::string_view kDefaultTestAttr = "vexil_test::test";

struct FileRequest {
  std::string_view name;  // the path, for messages
  std::string_view text;
  uint32_t line = 0;      // only the expansions that cover this line; 0: the whole file
  bool tokens = false;    // expansions as token dumps instead of Rust source
  // The task library whose hidden module each function-like macro's
  // expansion brings into scope, as its wrapper does; empty: none.
  std::string_view scope_crate;
  // The task library's test attribute, the only attribute expanded: others
  // that end in `test` (tokio's, sqlx's, std's own) are printed as written.
  std::string_view test_attr = kDefaultTestAttr;
};

// A compile error that an expansion reports, where the compiler would show it.
struct CompileError {
  uint32_t line = 0;    // 1-based
  uint32_t column = 0;  // 1-based, in characters, as rustc counts
  std::string message;
};

// The expanded file in `out`, or with a line only the expansions that cover
// it; the compile errors among the expansions in `errors`, in file order.
// False with the message for the user in `why` when the file does not lex, no
// invocation covers the line, or expansions nest too deeply. Throws only on
// an internal fault of the engine.
bool expand_source_file(const FileRequest& req, std::string* out, std::vector<CompileError>* errors,
                        std::string* why);

// `{ use ::CRATE::__private as __vexil_crate; <expansion> }`: what a task
// library's wrapper macro makes of an expansion, so that it compiles pasted
// in place of the invocation; `stream_select!`'s keeps its wrapper's allow.
void in_scope(MacroId id, const TokenBuf& expansion, std::string_view krate, TokenBuf& out);

// Whether `path` can name a test attribute: `a::b::test`, identifiers
// joined by `::`, outside `core` and `std` (the compiler's own).
bool is_test_attr_path(std::string_view path);

// Whether `name` can stand as a crate name in a path: a plain identifier.
bool is_crate_name(std::string_view name);

// "byte B (line L, column C)" of an offset into `text`.
std::string describe_offset(std::string_view text, uint32_t offset);

}  // namespace vx::tool
