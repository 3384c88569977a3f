// The containers' code that does not depend on the element type: one copy
// for every Vec, and String's, which keeps a NUL after its bytes.
#include "tokens/containers.h"

namespace vx {

namespace {

// Whether `q` points into the `bytes` bytes at `p`; compared as addresses,
// since the two may belong to different objects.
bool lies_in(const void* q, const void* p, size_t bytes) {
  return reinterpret_cast<size_t>(q) - reinterpret_cast<size_t>(p) < bytes;
}

}  // namespace

void* VecStorage::extend(size_t k, size_t size, const void** keep) {
  if (k > cap - n) {
    if (k > static_cast<size_t>(-1) - n) vexil_out_of_memory(static_cast<size_t>(-1));
    const size_t need = n + k;
    size_t grown = cap < 8 ? 8 : cap * 2;
    if (grown < need || grown < cap) grown = need;
    const size_t offset = keep && lies_in(*keep, p, n * size)
                              ? reinterpret_cast<size_t>(*keep) - reinterpret_cast<size_t>(p)
                              : static_cast<size_t>(-1);
    p = resize_storage(p, grown, size);
    cap = grown;
    if (offset != static_cast<size_t>(-1)) *keep = static_cast<const char*>(p) + offset;
  }
  void* first = static_cast<char*>(p) + n * size;
  n += k;
  return first;
}

void VecStorage::append(const void* from, size_t k, size_t size) {
  if (k == 0) return;
  void* to = extend(k, size, &from);
  copy_bytes(to, from, k * size);
}

void VecStorage::reserve(size_t want, size_t size) {
  if (want <= cap) return;
  p = resize_storage(p, want, size);
  cap = want;
}

void VecStorage::copy_from(const VecStorage& o, size_t size) {
  if (this == &o) return;
  n = 0;
  append(o.p, o.n, size);
}

void VecStorage::take(VecStorage& o) {
  if (this == &o) return;
  release(p);
  *this = o;
  o.p = nullptr;
  o.n = o.cap = 0;
}

char* String::data() {
  if (!b_.p) reserve(0);
  return static_cast<char*>(b_.p);
}

void String::reserve(size_t n) {
  if (n >= static_cast<size_t>(-1)) vexil_out_of_memory(n);
  b_.reserve(n + 1, 1);
  static_cast<char*>(b_.p)[b_.n] = '\0';
}

void String::clear() {
  b_.n = 0;
  if (b_.p) static_cast<char*>(b_.p)[0] = '\0';
}

void String::append(const char* s, size_t n) {
  if (n == 0) return;
  // Room for the bytes and the NUL; the NUL is then not counted.
  const void* from = s;
  char* to = static_cast<char*>(b_.extend(n + 1, 1, &from));
  --b_.n;
  copy_bytes(to, from, n);
  to[n] = '\0';
}

void String::resize(size_t n, char c) {
  const size_t old = b_.n;
  if (n <= old) {
    b_.n = n;
    if (b_.p) static_cast<char*>(b_.p)[n] = '\0';
    return;
  }
  char* to = static_cast<char*>(b_.extend(n - old + 1, 1, nullptr));
  --b_.n;
  for (size_t i = 0; i < n - old; ++i) to[i] = c;
  to[n - old] = '\0';
}

String operator+(StringView a, StringView b) {
  String s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

}  // namespace vx
