#include "stream_select/stream_select.h"

#include <stdexcept>

namespace vx {

bool stream_select(const TokenBuf&, TokenBuf&, ParseError*) {
  throw std::logic_error("stream_select! is not built yet");
}

}  // namespace vx
