// Answers wire-encoded invocations through the engine's C entry, as a host
// does, so that engine objects built for different hosts can be compared by
// their answers. It includes no header and needs only the C library's
// allocator and the system's byte I/O, so it links against any engine object
// wherever that links: with MinGW, or with lld-link and nothing but import
// libraries.
//
// Standard input: records of a u32 macro index, then two u32-length-prefixed
// buffers (the input or the attribute's arguments, then the item). Standard
// output: for each record, the u32 status and the u32-length-prefixed answer.
// All numbers little-endian.

using Size = decltype(sizeof 0);
using u8 = unsigned char;
using u32 = unsigned int;

extern "C" {
int vexil_expand(u32 macro_index, const u8* first, Size first_len, const u8* second,
                 Size second_len, u8** out, Size* out_len);
void vexil_free(u8* data);
void* realloc(void* p, Size n);
void free(void* p);
[[noreturn]] void abort();

// The engine's hook when an allocation fails: nothing to report it with here.
[[noreturn]] void vexil_out_of_memory(Size) { abort(); }
}

#ifdef _WIN32
extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall ReadFile(void* file, void* buf, unsigned long n,
                                             unsigned long* got, void* overlapped);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* buf, unsigned long n,
                                              unsigned long* put, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

namespace {
long read_some(void* buf, Size n) {
  unsigned long got = 0;
  void* in = GetStdHandle(static_cast<unsigned long>(-10));
  // A closed pipe reads as end of input.
  if (!ReadFile(in, buf, static_cast<unsigned long>(n), &got, nullptr)) return 0;
  return static_cast<long>(got);
}
bool write_all(const void* buf, Size n) {
  const u8* p = static_cast<const u8*>(buf);
  void* out = GetStdHandle(static_cast<unsigned long>(-11));
  while (n > 0) {
    unsigned long put = 0;
    if (!WriteFile(out, p, static_cast<unsigned long>(n), &put, nullptr) || put == 0) return false;
    p += put;
    n -= put;
  }
  return true;
}
}  // namespace
#else
extern "C" {
long read(int fd, void* buf, Size n);
long write(int fd, const void* buf, Size n);
}

namespace {
long read_some(void* buf, Size n) { return read(0, buf, n); }
bool write_all(const void* buf, Size n) {
  const u8* p = static_cast<const u8*>(buf);
  while (n > 0) {
    const long put = write(1, p, n);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<Size>(put);
  }
  return true;
}
}  // namespace
#endif

namespace {

u32 get_u32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

bool put_u32(u32 v) {
  const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                   static_cast<u8>(v >> 24)};
  return write_all(b, 4);
}

// 0 when every record was answered, 1 for a malformed stream or a failed write.
int run() {
  u8* in = nullptr;
  Size len = 0, cap = 0;
  for (;;) {
    if (cap - len < 65536) {
      cap = cap * 2 + 65536;
      u8* grown = static_cast<u8*>(realloc(in, cap));
      if (!grown) return 1;
      in = grown;
    }
    const long got = read_some(in + len, cap - len);
    if (got <= 0) break;
    len += static_cast<Size>(got);
  }
  Size at = 0;
  int status = 0;
  while (status == 0 && at < len) {
    const u8* buf[2];
    Size buf_len[2];
    if (len - at < 4) return 1;
    const u32 index = get_u32(in + at);
    at += 4;
    for (int i = 0; i < 2; ++i) {
      if (len - at < 4) return 1;
      buf_len[i] = get_u32(in + at);
      at += 4;
      if (len - at < buf_len[i]) return 1;
      buf[i] = in + at;
      at += buf_len[i];
    }
    u8* out = nullptr;
    Size out_len = 0;
    const int rc = vexil_expand(index, buf[0], buf_len[0], buf[1], buf_len[1], &out, &out_len);
    if (!put_u32(static_cast<u32>(rc)) || !put_u32(static_cast<u32>(out_len)) ||
        !write_all(out, out_len))
      status = 1;
    vexil_free(out);
  }
  free(in);
  return status;
}

}  // namespace

#ifdef VEXIL_DRIVER_NO_CRT
// What MSVC's C runtime gives code built with /GS (the default), whose
// libraries are not at hand when linking with import libraries alone.
extern "C" {
unsigned long long __security_cookie = 0x00002B992DDFA232ull;
void __security_check_cookie(unsigned long long cookie) {
  if (cookie != __security_cookie) abort();
}
}

// Linked with no C runtime start-up code: the entry point itself.
extern "C" void driver_start() { ExitProcess(static_cast<unsigned int>(run())); }
#else
int main() { return run(); }
#endif
