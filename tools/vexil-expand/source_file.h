// vexil-expand on a whole source file: every invocation of the macros in it
// replaced by its expansion, the rest of the text byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::tool {

// Expansions nested deeper than this stop the tool, as the compiler's
// recursion limit stops the compiler.
inline constexpr uint32_t kMaxNesting = 128;

struct FileRequest {
  std::string_view name;  // the path, for messages
  std::string_view text;
  uint32_t line = 0;      // expand only what covers this line; 0: everything
  bool tokens = false;    // expansions as token dumps instead of Rust source
};

// The expanded file in `out`; false with the message for the user in `why`
// when the file does not lex, no invocation covers the line, or expansions
// nest too deeply. Throws only on an internal fault of the engine.
bool expand_source_file(const FileRequest& req, std::string* out, std::string* why);

// "byte B (line L, column C)" of an offset into `text`.
std::string describe_offset(std::string_view text, uint32_t offset);

}  // namespace vx::tool
