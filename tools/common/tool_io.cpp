#include "tool_io.h"

#ifdef _WIN32
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace vx::tool {

namespace {

std::string to_utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &out[0], n, nullptr, nullptr);
  out.pop_back();  // the terminator, which std::string keeps on its own
  return out;
}

// Empty with errno set when `s` is not UTF-8: such a name names no file.
std::wstring to_wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return std::wstring();
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, &out[0], n);
  out.pop_back();
  return out;
}

}  // namespace

void start_tool(int* argc, char*** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return;  // keep the ANSI arguments rather than none
  // Leaked on purpose: argv lives as long as the process.
  auto* words = new std::string[static_cast<size_t>(n)];
  auto* out = new char*[static_cast<size_t>(n) + 1];
  for (int i = 0; i < n; ++i) {
    words[i] = to_utf8(wide[i]);
    out[i] = &words[i][0];
  }
  out[n] = nullptr;
  LocalFree(wide);
  *argc = n;
  *argv = out;
}

std::FILE* open_file(const char* path, const char* mode) {
  const std::wstring wpath = to_wide(path);
  const std::wstring wmode = to_wide(mode);
  if (wpath.empty() || wmode.empty()) return nullptr;
  // As fopen shares the file; MSVC marks _wfopen itself as deprecated.
  return _wfsopen(wpath.c_str(), wmode.c_str(), _SH_DENYNO);
}

}  // namespace vx::tool

#else

namespace vx::tool {

void start_tool(int*, char***) {}

std::FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace vx::tool

#endif
