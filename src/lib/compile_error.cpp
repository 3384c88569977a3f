/*
 * Writes one `compile_error!` call, switching spans midway so the compiler's report covers the
 * whole faulty range.
 */
#include "lib/compile_error.h"

namespace vx {

void compile_error_tokens(const ParseError& err, TokenBuf& out) {
  Builder b(out);
  b.span = err.start;
  tpl(b, "::core::compile_error!");
  b.open(Delim::Brace, err.end, err.end, err.end);
  b.span = err.end;
  b.string_literal(err.text);
  b.close();
}

}  // namespace vx
