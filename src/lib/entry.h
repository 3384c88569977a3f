// The registry of the six macros and the one dispatch every host goes through.
#pragma once

#include "tokens/error.h"
#include "tokens/token.h"

namespace vx {

// Registration order; the index is what the host passes. kMacros has a row
// for each, in this order.
enum class MacroId : uint8_t { Join, TryJoin, Select, SelectBiased, Test, StreamSelect };

struct MacroInfo {
  MacroId id;
  const char* name;        // registered name, `<macro>_internal`: what the
                           // task library's public macro calls
  const char* short_name;  // the public macro's name
  bool attribute;
  // The family's entry, with the streams in the boundary's order: `first` is
  // the input (function-like) or the attribute's arguments, `second` the
  // annotated item (attribute only, empty otherwise).
  ExpandResult (*run)(const TokenBuf& first, const TokenBuf& second, TokenBuf& out);
};

inline constexpr size_t kMacroCount = 6;
// The one list of the macros. The Rust host's (host/rustc/tables.rs) follows
// it, which tests/e2e/tests/host_tables.rs checks.
extern const MacroInfo kMacros[kMacroCount];

// By registered or short name; null when unknown.
const MacroInfo* find_macro(StringView name);

// Expands one invocation into `out`, its streams in the order of the C entry
// below and of MacroInfo::run. Bad input yields compile-error
// tokens, and the error comes back too for a caller that reports it itself;
// an internal fault is left in `out.fault` for the caller to report.
ExpandResult expand(MacroId id, const TokenBuf& first, const TokenBuf& second, TokenBuf& out);

}  // namespace vx

// The C boundary. `first` is the input (function-like) or the attribute's
// arguments; `second` the annotated item (attribute only). Returns 0 with the
// answer (tokens/answer.h) in *out, or 1 with a fault message in *out. Free *out with
// vexil_free. The host also defines vexil_out_of_memory (tokens/base.h).
extern "C" int vexil_expand(vx::uint32_t macro_index, const vx::uint8_t* first,
                            vx::size_t first_len, const vx::uint8_t* second,
                            vx::size_t second_len, vx::uint8_t** out, vx::size_t* out_len);
extern "C" void vexil_free(vx::uint8_t* data);
