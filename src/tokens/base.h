// What the engine takes from the language and the C library, without a
// single standard header: compiling the engine then needs a compiler and
// nothing else (no SDK, sysroot or include path), on every host.
//
// Hosts include the engine's headers together with the standard ones, so
// nothing here may clash with them: the integer types are aliases in the
// engine's namespace naming the very types <cstdint> names, and placement new
// takes a tag of the engine's own. The C functions themselves are declared in
// tokens/c_library.cpp only, which no host compiles beside the standard
// headers (those declare them with their own exception specifications).
#pragma once

namespace vx {

using size_t = decltype(sizeof 0);

// The compilers' own names for the types <stdint.h> defines, so that an
// engine `uint64_t` is the host's (`unsigned long` on 64-bit Linux, `unsigned
// long long` on Windows and macOS); cl.exe has none of them.
#if defined(__UINT64_TYPE__) && defined(__INT64_TYPE__)
using uint8_t = __UINT8_TYPE__;
using uint16_t = __UINT16_TYPE__;
using uint32_t = __UINT32_TYPE__;
using uint64_t = __UINT64_TYPE__;
using int32_t = __INT32_TYPE__;
using int64_t = __INT64_TYPE__;
#else
using uint8_t = unsigned char;
using uint16_t = unsigned short;
using uint32_t = unsigned int;
using uint64_t = unsigned long long;
using int32_t = int;
using int64_t = long long;
#endif
static_assert(sizeof(uint8_t) == 1 && sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4 &&
                  sizeof(uint64_t) == 8 && sizeof(int32_t) == 4 && sizeof(int64_t) == 8,
              "fixed-width integers");
static_assert(sizeof(size_t) == sizeof(void*), "size_t spans the address space");

// The C library, through tokens/c_library.cpp.
// Null when out of memory.
void* allocate(size_t bytes);
void release(void* p);
// Gives an array's storage room for `cap` elements of `size` bytes, keeping
// its contents; out of line, so that every element type shares one copy.
void* resize_storage(void* p, size_t cap, size_t size);
[[noreturn]] void abort_process();

#if defined(__GNUC__) || defined(__clang__)
// The compiler calls memcpy for it, or copies inline when the size is known.
inline void copy_bytes(void* to, const void* from, size_t n) { __builtin_memcpy(to, from, n); }
#else
void copy_bytes(void* to, const void* from, size_t n);
#endif

// Selects the engine's placement new.
struct Place {};

}  // namespace vx

inline void* operator new(vx::size_t, void* p, vx::Place) noexcept { return p; }
// Only a constructor that throws would call it, and the engine throws nothing;
// cl.exe warns without it.
inline void operator delete(void*, void*, vx::Place) noexcept {}

// Every host defines it: the engine calls it when an allocation fails, with
// the size asked for, and it must not return. The host reports it its own
// way (the proc-macro as Rust's allocator does, the text host on stderr);
// an engine returning a status instead would have to unwind every caller
// of every container, where the C++ runtime it does without would have
// thrown.
extern "C" [[noreturn]] void vexil_out_of_memory(vx::size_t bytes);
