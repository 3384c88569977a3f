// The engine's own small containers: a growable array, a byte string and a
// view of text. Every user compiles the engine on each clean build, and the
// standard containers' headers cost more to compile than the engine's own
// code, so these include no standard header at all. They keep the standard
// member names so that code reads the same, and they convert to and from the
// standard strings and views of the hosts, which keep the standard library.
// The engine is built without exceptions and needs no C++ runtime, only the
// C library: memory comes from malloc, and running out of it ends the
// process through the host, as the Rust runtime of the compiler around it
// does (tokens/base.h).
#pragma once

#include "tokens/base.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VX_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VX_CHECKED)
#define VX_CHECKED 1
#endif

namespace vx {

// Stops the process at once: an index out of bounds is a fault of the
// engine, and going on would read or write memory it does not own.
[[noreturn]] inline void stop_at_fault() {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_trap();
#else
  abort_process();  // cl.exe has no __builtin_trap
#endif
}

// Index checks cost nothing in the crate's build and catch faults in the
// sanitizer and fuzz builds.
#ifdef VX_CHECKED
inline void check_index(size_t i, size_t n) {
  if (i >= n) stop_at_fault();
}
#else
inline void check_index(size_t, size_t) {}
#endif

// std::move, without the header it comes with.
template <class T>
constexpr T&& move(T& v) {
  return static_cast<T&&>(v);
}

// `to = value` for an enumeration. clang resolves an assignment to an
// enum-typed object as an overloaded operator, trying several hundred
// built-in candidates: some 1.4 million instructions each time, twenty times
// what this call costs, and the parser has dozens of them.
template <class E>
inline void set(E& to, E value) {
  static_assert(__is_enum(E), "for enumerations; plain assignment costs nothing extra elsewhere");
  to = value;
}

template <class T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
  return N;
}

// A run of text it does not own.
class StringView {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr StringView() = default;
  constexpr StringView(const char* s, size_t n) : p_(s), n_(n) {}
  constexpr StringView(const char* s) : p_(s), n_(__builtin_strlen(s)) {}
  // A host's standard string or view. These templates ask only for
  // `traits_type`: every comparison and literal argument in the engine
  // tries them and fails, and that test fails cheapest.
  template <class S, class = typename S::traits_type>
  constexpr StringView(const S& s) : p_(s.data()), n_(s.size()) {}
  // To a host's string type, e.g. std::string or std::string_view.
  template <class S, class = typename S::traits_type>
  operator S() const {
    return S(p_, n_);
  }

  constexpr const char* data() const { return p_; }
  constexpr size_t size() const { return n_; }
  constexpr bool empty() const { return n_ == 0; }
  constexpr const char* begin() const { return p_; }
  constexpr const char* end() const { return p_ + n_; }
  char operator[](size_t i) const {
    check_index(i, n_);
    return p_[i];
  }
  char front() const { return (*this)[0]; }
  char back() const { return (*this)[n_ - 1]; }
  constexpr StringView substr(size_t pos, size_t n = npos) const {
    if (pos > n_) pos = n_;
    if (n > n_ - pos) n = n_ - pos;
    return StringView(p_ + pos, n);
  }
  size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < n_; ++i)
      if (p_[i] == c) return i;
    return npos;
  }
  size_t find(StringView s, size_t from = 0) const {
    for (size_t i = from; s.n_ <= n_ && i <= n_ - s.n_; ++i)
      if (s.n_ == 0 || __builtin_memcmp(p_ + i, s.p_, s.n_) == 0) return i;
    return npos;
  }
  constexpr bool equals(StringView s) const {
    return s.n_ == n_ && (n_ == 0 || __builtin_memcmp(p_, s.p_, n_) == 0);
  }
  constexpr bool starts_with(StringView s) const {
    return s.n_ <= n_ && (s.n_ == 0 || __builtin_memcmp(p_, s.p_, s.n_) == 0);
  }

  // Against a host's standard strings and streams; found only beside a StringView, so
  // that a host's own comparisons keep their meaning.
  template <class S, class = typename S::traits_type>
  friend bool operator==(const StringView& a, const S& b) {
    return StringView(a).equals(b);
  }
  template <class S, class = typename S::traits_type>
  friend bool operator==(const S& a, const StringView& b) {
    return StringView(a).equals(b);
  }
  template <class S, class = typename S::traits_type>
  friend bool operator!=(const StringView& a, const S& b) {
    return !(StringView(a).equals(b));
  }
  template <class S, class = typename S::traits_type>
  friend bool operator!=(const S& a, const StringView& b) {
    return !(StringView(a).equals(b));
  }
  template <class O, class = decltype(static_cast<O*>(nullptr)->write("", 0))>
  friend O& operator<<(O& os, const StringView& s) {
    os.write(s.data(), static_cast<long>(s.size()));
    return os;
  }
  // A literal is passed as one pointer, here and in the parser's token tests:
  // the engine is built at -O0, where building a view at each of some five
  // hundred call sites costs a tenth of its compile.
  friend bool operator==(StringView a, const char* b) { return a.equals(b); }
  friend bool operator!=(StringView a, const char* b) { return !a.equals(b); }

 private:
  const char* p_ = "";
  size_t n_ = 0;
};

constexpr bool operator==(StringView a, StringView b) { return a.equals(b); }
constexpr bool operator!=(StringView a, StringView b) { return !a.equals(b); }

// The untyped half of every Vec, and the storage of String: where it grows
// and copies, it works in bytes, out of line (tokens/containers.cpp), so that
// every element type shares one copy of that code.
struct VecStorage {
  void* p;
  size_t n;    // elements in use
  size_t cap;  // elements there is room for

  // Makes room for `k` more elements of `size` bytes, growing geometrically
  // so that appending stays linear, and counts them in; returns the first.
  // `*keep`, when given, may point into the storage, and is moved with it.
  void* extend(size_t k, size_t size, const void** keep);
  // Copies `k` elements from `from`, which may lie in this storage.
  void append(const void* from, size_t k, size_t size);
  void reserve(size_t want, size_t size);
  void copy_from(const VecStorage& o, size_t size);
  // Frees this storage and takes `o`'s, leaving `o` empty.
  void take(VecStorage& o);
};

// A growable array of plain records (tokens, indexes, names), which it
// copies and moves as bytes.
template <class T>
class Vec {
  static_assert(__is_trivially_copyable(T), "a Vec holds plain records");

 public:
  constexpr Vec() : s_{nullptr, 0, 0} {}
  Vec(const T* first, const T* last) : s_() { append(first, last); }
  Vec(const Vec& o) : s_() { s_.append(o.s_.p, o.s_.n, sizeof(T)); }
  Vec(Vec&& o) noexcept : s_() { s_.take(o.s_); }
  Vec& operator=(const Vec& o) {
    s_.copy_from(o.s_, sizeof(T));
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    s_.take(o.s_);
    return *this;
  }
  ~Vec() { release(s_.p); }

  size_t size() const { return s_.n; }
  bool empty() const { return s_.n == 0; }
  size_t capacity() const { return s_.cap; }
  T* data() { return static_cast<T*>(s_.p); }
  const T* data() const { return static_cast<const T*>(s_.p); }
  T* begin() { return data(); }
  T* end() { return data() + s_.n; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + s_.n; }
  T& operator[](size_t i) {
    check_index(i, s_.n);
    return data()[i];
  }
  const T& operator[](size_t i) const {
    check_index(i, s_.n);
    return data()[i];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[s_.n - 1]; }
  const T& back() const { return (*this)[s_.n - 1]; }
  // Checked in every build, as the standard one is.
  const T& at(size_t i) const {
    if (i >= s_.n) stop_at_fault();
    return data()[i];
  }

  // Stores in place while there is room: the token writers call it for
  // every token. Growing, out of line, also keeps `v` if it is an element.
  void push_back(const T& v) {
    if (s_.n == s_.cap) return s_.append(&v, 1, sizeof(T));
    new (data() + s_.n++, Place()) T(v);
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    T* slot = s_.n < s_.cap ? data() + s_.n++ : static_cast<T*>(s_.extend(1, sizeof(T), nullptr));
    return *new (slot, Place()) T(static_cast<A&&>(a)...);
  }
  void pop_back() {
    check_index(0, s_.n);
    --s_.n;
  }
  // Copies [first, last), which may lie in this array.
  void append(const T* first, const T* last) {
    s_.append(first, static_cast<size_t>(last - first), sizeof(T));
  }
  void assign(size_t n, const T& v) {
    const T copy = v;  // `v` may be an element of this array
    s_.n = 0;
    T* first = static_cast<T*>(s_.extend(n, sizeof(T), nullptr));
    for (size_t i = 0; i < n; ++i) new (first + i, Place()) T(copy);
  }
  void clear() { s_.n = 0; }
  void reserve(size_t n) { s_.reserve(n, sizeof(T)); }
  // New elements are value-initialised (zero for plain records).
  void resize(size_t n) {
    if (n <= s_.n) {
      s_.n = n;
      return;
    }
    const size_t old = s_.n;
    T* first = static_cast<T*>(s_.extend(n - old, sizeof(T), nullptr));
    for (size_t i = 0; i < n - old; ++i) new (first + i, Place()) T();
  }

 private:
  VecStorage s_;
};

// An owned byte string, always followed by a NUL so that c_str() is free.
// It has storage only once it holds something (or data() was asked for a
// writable pointer), and then always room for the NUL.
class String {
 public:
  constexpr String() : b_{nullptr, 0, 0} {}
  String(StringView s) : b_() { append(s.data(), s.size()); }
  String(const char* s) : String(StringView(s)) {}
  String(const char* s, size_t n) : b_() { append(s, n); }
  String(size_t n, char c) : b_() { resize(n, c); }
  // A host's standard string or view (StringView says why so narrowly).
  template <class S, class = typename S::traits_type>
  String(const S& s) : b_() {
    append(s.data(), s.size());
  }
  String(const String& o) : b_() { append(o.data(), o.size()); }
  String(String&& o) noexcept : b_() { b_.take(o.b_); }
  String& operator=(const String& o) {
    if (this != &o) {
      clear();
      append(o.data(), o.size());
    }
    return *this;
  }
  String& operator=(String&& o) noexcept {
    b_.take(o.b_);
    return *this;
  }
  String& operator=(StringView s) {
    String t(s);  // `s` may lie in this string
    b_.take(t.b_);
    return *this;
  }
  String& operator=(const char* s) { return *this = StringView(s); }
  template <class S, class = typename S::traits_type>
  String& operator=(const S& s) {
    return *this = StringView(s);
  }
  ~String() { release(b_.p); }

  operator StringView() const { return StringView(data(), size()); }
  // To a host's string type, e.g. std::string.
  template <class S, class = typename S::traits_type>
  operator S() const {
    return S(data(), size());
  }

  size_t size() const { return b_.n; }
  size_t capacity() const { return b_.cap ? b_.cap - 1 : 0; }
  bool empty() const { return b_.n == 0; }
  char* data();
  const char* data() const { return b_.p ? static_cast<const char*>(b_.p) : ""; }
  const char* c_str() const { return data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char& operator[](size_t i) {
    check_index(i, size());
    return static_cast<char*>(b_.p)[i];
  }
  char operator[](size_t i) const {
    check_index(i, size());
    return static_cast<const char*>(b_.p)[i];
  }
  char back() const { return (*this)[size() - 1]; }
  StringView substr(size_t pos, size_t n = StringView::npos) const {
    return StringView(*this).substr(pos, n);
  }
  size_t find(StringView s, size_t from = 0) const { return StringView(*this).find(s, from); }
  size_t find(char c, size_t from = 0) const { return StringView(*this).find(c, from); }

  void reserve(size_t n);
  void clear();
  void push_back(char c) { append(&c, 1); }
  // `s` may lie in this string.
  void append(const char* s, size_t n);
  void append(StringView s) { append(s.data(), s.size()); }
  void assign(const char* s, size_t n) {
    clear();
    append(s, n);
  }
  void resize(size_t n, char c = '\0');
  String& operator+=(StringView s) {
    append(s.data(), s.size());
    return *this;
  }
  String& operator+=(const char* s) { return *this += StringView(s); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }

  // Against a host's standard strings and streams; found only beside a String, so
  // that a host's own comparisons keep their meaning.
  template <class S, class = typename S::traits_type>
  friend bool operator==(const String& a, const S& b) {
    return StringView(a).equals(b);
  }
  template <class S, class = typename S::traits_type>
  friend bool operator==(const S& a, const String& b) {
    return StringView(a).equals(b);
  }
  template <class S, class = typename S::traits_type>
  friend bool operator!=(const String& a, const S& b) {
    return !(StringView(a).equals(b));
  }
  template <class S, class = typename S::traits_type>
  friend bool operator!=(const S& a, const String& b) {
    return !(StringView(a).equals(b));
  }
  template <class O, class = decltype(static_cast<O*>(nullptr)->write("", 0))>
  friend O& operator<<(O& os, const String& s) {
    os.write(s.data(), static_cast<long>(s.size()));
    return os;
  }

 private:
  VecStorage b_;  // bytes; the NUL after the last is not counted
};

String operator+(StringView a, StringView b);

}  // namespace vx
