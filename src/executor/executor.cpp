#include "executor/executor.h"

#include <stdexcept>

namespace vx {

void test(const TokenBuf&, const TokenBuf&, TokenBuf&) {
  throw std::logic_error("the test attribute is not built yet");
}

}  // namespace vx
