// The engine's own small containers: a growable array, a byte string and a
// view of text. Every user compiles the engine on each clean build, and the
// standard containers' headers cost more to compile than the engine's own
// code, so these include no standard header at all. They keep the standard
// member names so that code reads the same, and they convert to and from any
// standard-like string for the hosts, which keep the standard library.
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
  // Any string-like object (std::string, std::string_view, String).
  template <class S, class = decltype(static_cast<const char*>(static_cast<const S*>(nullptr)->data()) +
                                      static_cast<const S*>(nullptr)->size())>
  constexpr StringView(const S& s) : p_(s.data()), n_(s.size()) {}
  // To a host's string type, e.g. std::string or std::string_view.
  template <class S, class = decltype(S(static_cast<const char*>(nullptr), size_t(0)))>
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
// A growable array of plain records (tokens, indexes, names), which it
// copies and moves as bytes.
template <class T>
class Vec {
  static_assert(__is_trivially_copyable(T), "a Vec holds plain records");

 public:
  Vec() = default;
  Vec(const T* first, const T* last) { append(first, last); }
  Vec(const Vec& o) { append(o.begin(), o.end()); }
  Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  Vec& operator=(const Vec& o) {
    if (this != &o) {
      n_ = 0;
      append(o.begin(), o.end());
    }
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      release(p_);
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  ~Vec() { release(p_); }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  size_t capacity() const { return cap_; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  T& operator[](size_t i) {
    check_index(i, n_);
    return p_[i];
  }
  const T& operator[](size_t i) const {
    check_index(i, n_);
    return p_[i];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[n_ - 1]; }
  const T& back() const { return (*this)[n_ - 1]; }
  // Checked in every build, as the standard one is.
  const T& at(size_t i) const {
    if (i >= n_) stop_at_fault();
    return p_[i];
  }

  void push_back(const T& v) {
    if (n_ == cap_) {
      const T copy = v;  // `v` may live in the old storage
      grow(n_ + 1);
      new (p_ + n_++, Place()) T(copy);
    } else {
      new (p_ + n_++, Place()) T(v);
    }
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (n_ == cap_) grow(n_ + 1);
    return *new (p_ + n_++, Place()) T(static_cast<A&&>(a)...);
  }
  void pop_back() {
    check_index(0, n_);
    --n_;
  }
  // Copies [first, last), which must not lie in this array.
  void append(const T* first, const T* last) {
    const size_t k = static_cast<size_t>(last - first);
    if (n_ + k > cap_) grow(n_ + k);
    if (k) copy_bytes(static_cast<void*>(p_ + n_), first, k * sizeof(T));
    n_ += k;
  }
  void assign(size_t n, const T& v) {
    n_ = 0;
    reserve(n);
    for (size_t i = 0; i < n; ++i) new (p_ + i, Place()) T(v);
    n_ = n;
  }
  void clear() { n_ = 0; }
  void reserve(size_t n) {
    if (n > cap_) set_capacity(n);
  }
  // New elements are value-initialised (zero for plain records).
  void resize(size_t n) {
    if (n > cap_) grow(n);
    for (size_t i = n_; i < n; ++i) new (p_ + i, Place()) T();
    n_ = n;
  }

 private:
  // Geometric growth keeps appending linear.
  void grow(size_t need) {
    const size_t cap = cap_ < 8 ? 8 : cap_ * 2;
    set_capacity(cap < need ? need : cap);
  }
  void set_capacity(size_t cap) {
    p_ = static_cast<T*>(resize_storage(p_, cap, sizeof(T)));
    cap_ = cap;
  }

  T* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

// An owned byte string, always followed by a NUL so that c_str() is free.
class String {
 public:
  String() = default;
  String(StringView s) { append(s.data(), s.size()); }
  String(const char* s) : String(StringView(s)) {}
  String(const char* s, size_t n) { append(s, n); }
  String(size_t n, char c) { resize(n, c); }
  // Any string-like object.
  template <class S, class = decltype(static_cast<const char*>(static_cast<const S*>(nullptr)->data()) +
                                      static_cast<const S*>(nullptr)->size())>
  String(const S& s) {
    append(s.data(), s.size());
  }
  String(const String& o) { append(o.data(), o.size()); }
  String(String&& o) noexcept : b_(vx::move(o.b_)) {}
  String& operator=(const String& o) {
    if (this != &o) {
      clear();
      append(o.data(), o.size());
    }
    return *this;
  }
  String& operator=(String&& o) noexcept {
    b_ = vx::move(o.b_);
    return *this;
  }
  String& operator=(StringView s) {
    String t(s);
    return *this = vx::move(t);
  }
  String& operator=(const char* s) { return *this = StringView(s); }
  template <class S, class = typename S::traits_type>
  String& operator=(const S& s) {
    return *this = StringView(s);
  }

  operator StringView() const { return StringView(data(), size()); }
  // To a host's string type, e.g. std::string.
  template <class S, class = decltype(S(static_cast<const char*>(nullptr), size_t(0)))>
  operator S() const {
    return S(data(), size());
  }

  size_t size() const { return b_.empty() ? 0 : b_.size() - 1; }
  size_t capacity() const { return b_.capacity() ? b_.capacity() - 1 : 0; }
  bool empty() const { return size() == 0; }
  char* data() {
    if (b_.empty()) b_.push_back('\0');
    return b_.data();
  }
  const char* data() const { return b_.empty() ? "" : b_.data(); }
  const char* c_str() const { return data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char& operator[](size_t i) {
    check_index(i, size());
    return b_[i];
  }
  char operator[](size_t i) const {
    check_index(i, size());
    return b_[i];
  }
  char back() const { return (*this)[size() - 1]; }
  StringView substr(size_t pos, size_t n = StringView::npos) const {
    return StringView(*this).substr(pos, n);
  }
  size_t find(StringView s, size_t from = 0) const { return StringView(*this).find(s, from); }
  size_t find(char c, size_t from = 0) const { return StringView(*this).find(c, from); }

  void reserve(size_t n) { b_.reserve(n + 1); }
  void clear() { b_.clear(); }
  void push_back(char c) { append(&c, 1); }
  void append(const char* s, size_t n) {
    if (n == 0) return;
    const size_t old = size();
    if (old + n + 1 > b_.capacity()) {
      // `s` may lie in this string.
      String t;
      t.b_.reserve(2 * (old + n) + 1);
      // The old bytes only: data() would first give an empty string storage.
      t.b_.append(b_.begin(), b_.begin() + old);
      t.b_.append(s, s + n);
      t.b_.push_back('\0');
      *this = vx::move(t);
      return;
    }
    if (!b_.empty()) b_.pop_back();
    b_.append(s, s + n);
    b_.push_back('\0');
  }
  void append(StringView s) { append(s.data(), s.size()); }
  void assign(const char* s, size_t n) {
    clear();
    append(s, n);
  }
  void resize(size_t n, char c = '\0') {
    const size_t old = size();
    if (n <= old) {
      if (n == 0) {
        b_.clear();
        return;
      }
      b_.resize(n + 1);
      b_[n] = '\0';
      return;
    }
    reserve(n);
    if (!b_.empty()) b_.pop_back();
    for (size_t i = old; i < n; ++i) b_.push_back(c);
    b_.push_back('\0');
  }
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
  Vec<char> b_;
};

inline String operator+(StringView a, StringView b) {
  String s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

}  // namespace vx
