// What the tools need to read and write bytes and UTF-8 names alike on every
// platform. On Windows the C runtime opens the standard streams in text mode
// (LF out becomes CRLF, CRLF in becomes LF, Ctrl-Z ends input) and hands
// `argv` over in the ANSI code page; elsewhere both calls change nothing.
#pragma once

#include <cstdio>

namespace vx::tool {

// Puts the standard streams in binary mode and, on Windows, replaces
// `*argv` with the command line in UTF-8 (kept until the process exits).
// Call first thing in `main`.
void start_tool(int* argc, char*** argv);

// std::fopen for a UTF-8 path.
std::FILE* open_file(const char* path, const char* mode);

}  // namespace vx::tool
