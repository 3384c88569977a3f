/*
 * Both functions throw std::logic_error when called, reading no input and writing no tokens.
 */
#include "select/select.h"

#include <stdexcept>

namespace vx {

void select(const TokenBuf&, TokenBuf&) { throw std::logic_error("select! is not built yet"); }
void select_biased(const TokenBuf&, TokenBuf&) {
  throw std::logic_error("select_biased! is not built yet");
}

}  // namespace vx
