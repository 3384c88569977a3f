// One macro's expansion from arbitrary source text. The attribute target reads
// `args NUL item`; without a NUL byte the arguments are empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "text_host.h"

#ifndef VEXIL_FUZZ_MACRO
#error "VEXIL_FUZZ_MACRO names the macro to expand"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx;
  constexpr auto id = static_cast<MacroId>(VEXIL_FUZZ_MACRO);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view args_text;
  if (kMacros[static_cast<size_t>(id)].attribute) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
      args_text = text.substr(0, nul);
      text.remove_prefix(nul + 1);
    }
  }
  text::SpanTable spans;
  TokenBuf args, input;
  text::LexError err;
  if (!text::lex(args_text, 1, 0, args, spans, &err)) return 0;
  if (!text::lex(text, 0, args.size(), input, spans, &err)) return 0;
  fuzz::expand_and_check(fuzz::Invocation{id, &args, &input});
  return 0;
}
