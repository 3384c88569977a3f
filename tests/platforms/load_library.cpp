// Loads a DLL as a host process would, and says whether Windows (here Wine)
// could resolve everything it imports:
//   load_library PATH.dll
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: load_library PATH.dll\n", stderr);
    return 2;
  }
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) {
    std::fprintf(stderr, "LoadLibrary failed: error %lu\n", GetLastError());
    return 1;
  }
  std::puts("loaded");
  FreeLibrary(dll);
  return 0;
}
