// The engine's out-of-memory hook for the C++ programs (tools, tests, fuzz
// targets, benchmarks): the message the engine used to write itself.
#include <cstdio>
#include <cstdlib>

#include "tokens/base.h"

extern "C" void vexil_out_of_memory(vx::size_t) {
  std::fputs("vexil: out of memory\n", stderr);
  std::abort();
}
