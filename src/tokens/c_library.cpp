// The one place the engine declares the C library. The declarations need
// only match the library's calling convention and names, not the exception
// specifications a C library's own headers add, as no host compiles this
// file beside them.
#include "tokens/base.h"

extern "C" {
void* malloc(vx::size_t bytes);
void* realloc(void* p, vx::size_t bytes);
void free(void* p);
[[noreturn]] void abort();
void* memcpy(void* to, const void* from, vx::size_t n);
}

namespace vx {

void* allocate(size_t bytes) { return malloc(bytes); }

void release(void* p) { free(p); }

void* resize_storage(void* p, size_t cap, size_t size) {
  if (cap > static_cast<size_t>(-1) / size) vexil_out_of_memory(static_cast<size_t>(-1));
  void* q = realloc(p, cap * size);
  if (!q) vexil_out_of_memory(cap * size);
  return q;
}

void abort_process() { abort(); }

#if !defined(__GNUC__) && !defined(__clang__)
void copy_bytes(void* to, const void* from, size_t n) { memcpy(to, from, n); }
#endif

}  // namespace vx
